/*
 * Builds and drives the system configuration page. buildSystemConfigPage creates the widgets and
 * stores them in mainView::systemConfig; loadSystemConfigFromDB then reads every stored key before
 * filling any edit, and sets the loaded flag and the set of keys that could not be revealed. The
 * save functions refuse while loaded is false and write through writeKeys, which keeps a blank
 * unreadable key's stored value. The data directory goes to config.ini through UpdateConfig under
 * the folder lock, and the two AI probes call the model list endpoint and block the window until
 * it answers.
 */
#include "ui/mainwindow/system_config/page_system_config.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

#include <QGridLayout>
#include <QMessageBox>
#include <QScrollArea>

#include "api/ai_client.h"
#include "core/format.h"
#include "platform/dir_lock.h"
#include "platform/paths.h"
#include "platform/protect.h"
#include "ui/mainwindow/agent/agent_page.h"
#include "ui/mainwindow/shell/main_view.h"
#include "ui/mainwindow/shell/page_kit.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

namespace {

// The explicit length means the view needs no terminating NUL.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void box(mainView& v, QMessageBox::Icon icon, const QString& title, const QString& text) {
  // exec() blocks until the box is closed, so the caller's next step waits for the user.
  QMessageBox b(icon, title, text, QMessageBox::Ok, v.mw);
  b.exec();
}
void errorBox(mainView& v, const QString& text) { box(v, QMessageBox::Critical, QStringLiteral("错误"), text); }
void hintBox(mainView& v, const QString& text) { box(v, QMessageBox::Information, QStringLiteral("提示"), text); }
void okBox(mainView& v, const QString& text) { box(v, QMessageBox::Information, QStringLiteral("成功"), text); }

// A missing edit reads as an empty string, which the save paths treat like a blank field.
std::string trimmedText(const QLineEdit* e) {
  if (!e) return {};
  return std::string(TrimSpace(e->text().toStdString()));
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The stored settings could not be read at start: the edits do not hold them, so a save would
// write blanks and defaults over them.
bool refuseUnloaded(mainView& v) {
  if (v.systemConfig.loaded) return false;
  errorBox(v, QStringLiteral("系统配置读取失败，为免覆盖已保存的配置，现在不能保存；请重启软件后再试"));
  return true;
}

// The page's warning about the keys that could not be revealed; hidden when none is left.
void showUnreadableWarning(mainView& v) {
  if (!v.systemConfig.loadLbl) return;
  if (v.systemConfig.unreadable.empty()) {
    v.systemConfig.loadLbl->setVisible(false);
    return;
  }
  std::string names;
  // The set is ordered, so the names are joined in sorted order, separated by ", ".
  for (const auto& k : v.systemConfig.unreadable) names += (names.empty() ? "" : ", ") + k;
  v.systemConfig.loadLbl->setText(
      QStringLiteral("已保存的 %1 无法解密（数据保护密钥已更换或数据库来自其他用户/电脑），已显示为空，请重新输入并保存")
          .arg(qs(names)));
  v.systemConfig.loadLbl->setVisible(true);
}

// One setting to store: the key, the text to store, and the prefix put before the store's error
// message in the failure box.
struct KeyWrite {
  const char* key;
  std::string value;
  const char* failText;
};

// Writes the keys in order; the first failure ends the save with its box and leaves the keys
// already written in place. A key that could not be read at start and is still left blank is
// not written: its stored value stays (it reads again if the old data-protection key comes
// back); a typed value replaces it.
bool writeKeys(mainView& v, const std::vector<KeyWrite>& writes) {
  auto* store = v.Accounts();
  for (const auto& w : writes) {
    const bool unreadable = v.systemConfig.unreadable.contains(w.key);
    if (unreadable && w.value.empty()) continue;
    if (auto err = store->SetSetting(v.ctx, w.key, w.value)) {
      errorBox(v, qs(w.failText) + qs(err.message()));
      return false;
    }
    // Once stored, the key is no longer unreadable: later saves treat it normally, and the warning
    // is rebuilt, hiding itself when this was the last one.
    if (unreadable) {
      v.systemConfig.unreadable.erase(w.key);
      v.logf("系统配置: {} 已重新保存", w.key);
      showUnreadableWarning(v);
    }
  }
  return true;
}

void setLine(QLineEdit* e, std::string_view value) {
  if (e) e->setText(qs(TrimSpace(value)));
}

// Trims and falls back: "  " with default "1" gives "1", " 5 " gives "5".
std::string orDefault(std::string_view value, std::string_view def) {
  auto t = TrimSpace(value);
  return std::string(t.empty() ? def : t);
}

}  // namespace

// The change is applied to a copy and saved first; only a successful save replaces deps_.Config,
// so a failed save leaves the in-memory configuration as it was. Holding cfgMu_ through the save
// keeps two updates from interleaving.
Error mainView::UpdateConfig(const std::function<void(config::Config&)>& change,
                             const std::function<Error(const config::Config&)>& save) {
  std::lock_guard lk(cfgMu_);
  config::Config next = deps_.Config;
  change(next);
  if (auto err = save(next)) return err;
  deps_.Config = std::move(next);
  return {};
}

std::string maskedToken(std::string_view key) {
  auto t = TrimSpace(key);
  if (t.empty()) return "(empty)";
  if (t.size() < 16) return "****";
  // A 20-byte key keeps bytes 0–3 and 16–19 with "..." between them.
  return std::string(t.substr(0, 4)) + "..." + std::string(t.substr(t.size() - 4));
}

std::string shortestPlainDecimal(double v) {
  // -0.0 compares equal to 0, so this stores +0.0 and the text never carries a minus sign.
  if (v == 0) v = 0;  // no "-0"
  // Fixed notation of any finite double fits: the longest, the smallest subnormal, needs 326
  // characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Example: " +12.50 " trims to "+12.50", loses the '+', parses as 12.5 and returns "12.5"; "1e3"
// returns "1000"; "12abc" fails because parsing stops before the end; a lone "+" fails as empty.
std::optional<std::string> parseBetLimit(std::string_view text) {
  auto t = TrimSpace(text);
  if (t.empty()) t = "0";
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  // from_chars accepts "inf" and "nan", so they are rejected here along with negatives; "-0"
  // parses as -0.0, passes and comes back as "0".
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  return shortestPlainDecimal(v);
}

// Blank means on; "0", "no", "off" and "false" in any ASCII case, or "关闭", mean off; anything
// else, such as "1", means on.
bool betScaleToLimitEnabled(std::string_view stored) {
  auto t = TrimSpace(stored);
  if (t.empty()) return true;
  for (auto off : {"0", "no", "off", "false"}) {
    if (EqualFoldASCII(t, off)) return false;
  }
  return t != "关闭";
}

std::string configFilePath(const mainView& v) {
  auto dir = v.ConfigDir();
  // Without a configuration folder there is no path; saveDataDirConfig refuses on the empty
  // result.
  if (dir.empty()) return {};
  return (dir / "config.ini").string();
}

void loadSystemConfigFromDB(mainView& v) {
  // The data directory comes from the loaded configuration, not the store, so it is filled even
  // when the store is missing.
  if (v.systemConfig.dataDirEdit) setLine(v.systemConfig.dataDirEdit, v.Config().DataDir);
  auto* store = v.Accounts();
  // Marks the page unloaded, which keeps every save refused through refuseUnloaded until a
  // restart.
  auto failed = [&v](const std::string& why) {
    v.systemConfig.loaded = false;
    v.logf("读取系统配置失败");
    if (v.systemConfig.loadLbl) {
      v.systemConfig.loadLbl->setText(QStringLiteral("读取系统配置失败（%1），保存已停用，请重启软件").arg(qs(why)));
      v.systemConfig.loadLbl->setVisible(true);
    }
  };
  if (!store) {
    failed("系统配置仓库未初始化");
    return;
  }
  // Every key is read before any edit is filled: a key that cannot be read must not end up
  // as a blank edit that the next save writes back.
  static const char* const kKeys[] = {"tg_api_url", "tg_api_id", "tg_api_key", "tg_bot_id", "ai_url",
                                      "ai_api_key", "ai_model", "mv_api_url", "bet_max_total_per_issue",
                                      "bet_scale_to_limit", "mv_api_id", "mv_api_key", "mv_game_code"};
  // A key stored under another data-protection key (the key file lost or replaced, the
  // database from another user or machine) cannot be revealed: it reads as empty with a
  // warning instead of locking the whole page, and a restart would not help.
  std::map<std::string, std::string> got;
  std::set<std::string> unreadable;
  for (const char* k : kKeys) {
    auto r = store->GetSetting(v.ctx, k);
    if (r.err && platform::IsUnreadable(r.err)) {
      unreadable.insert(k);
      got[k] = "";
      continue;
    }
    // Any other error ends the load before any edit is touched: the edits keep their built
    // defaults and loaded stays false.
    if (r.err) {
      failed(r.err.message());
      return;
    }
    got[k] = r.value;
  }
  setLine(v.systemConfig.tgAPIURLEdit, got["tg_api_url"]);
  setLine(v.systemConfig.tgAPIIDEdit, got["tg_api_id"]);
  setLine(v.systemConfig.tgAPIKeyEdit, got["tg_api_key"]);
  // Blank bot ID and game code show the same defaults the build step and the save functions use.
  setLine(v.systemConfig.tgBotIDEdit, orDefault(got["tg_bot_id"], "1"));
  setLine(v.systemConfig.mvAPIURLEdit, got["mv_api_url"]);
  setLine(v.systemConfig.betMaxTotalEdit, orDefault(got["bet_max_total_per_issue"], "0"));
  if (v.systemConfig.betScaleToLimitCheck) v.systemConfig.betScaleToLimitCheck->setChecked(betScaleToLimitEnabled(got["bet_scale_to_limit"]));
  setLine(v.systemConfig.mvAPIIDEdit, got["mv_api_id"]);
  setLine(v.systemConfig.mvAPIKeyEdit, got["mv_api_key"]);
  setLine(v.systemConfig.mvGameCodeEdit, orDefault(got["mv_game_code"], "vo28"));
  setLine(v.systemConfig.aiURLEdit, got["ai_url"]);
  setLine(v.systemConfig.aiAPIKeyEdit, got["ai_api_key"]);
  // After a load the combo holds only the built-in default model; loadAIModels replaces the list.
  if (v.systemConfig.aiModelCombo) {
    v.systemConfig.aiModelCombo->clear();
    v.systemConfig.aiModelCombo->addItem(qs(api::kAIDefaultModel));
    v.systemConfig.aiModelCombo->setCurrentIndex(0);
  }
  // loaded is set only after every edit is filled, and unreadable is replaced as a whole, so a
  // repeated load starts from a fresh set.
  v.systemConfig.loaded = true;
  v.systemConfig.unreadable = unreadable;
  showUnreadableWarning(v);
  if (!unreadable.empty()) {
    std::string names;
    for (const auto& k : unreadable) names += (names.empty() ? "" : ", ") + k;
    v.logf("系统配置: 已保存的 {} 无法解密（数据保护密钥已更换或数据库来自其他用户/电脑），已显示为空，请重新输入并保存",
           names);
  }
}

void saveDataDirConfig(mainView& v) {
  std::string dir = trimmedText(v.systemConfig.dataDirEdit);
  // A blank directory is only a hint; nothing is created or written.
  if (dir.empty()) {
    hintBox(v, QStringLiteral("请输入数据存放目录"));
    return;
  }
  if (hasLineBreak(dir)) {
    errorBox(v, QStringLiteral("保存数据目录失败: 数据目录不能包含换行"));
    return;
  }
  // The folder is created before anything is saved, so a path that cannot be made leaves
  // config.ini and the lock unchanged.
  if (auto err = platform::MakeDirs(std::filesystem::path(dir))) {
    errorBox(v, QStringLiteral("创建目录失败: ") + qs(err.message()));
    return;
  }
  std::string path = configFilePath(v);
  if (path.empty()) {
    errorBox(v, QStringLiteral("配置文件路径无效"));
    return;
  }
  auto save = [&] {
    return v.UpdateConfig([&dir](config::Config& c) { c.DataDir = dir; },
                          [&path](const config::Config& c) -> Error {
                            // config.ini is line based: a value with a line break would
                            // become a key of its own.
                            for (const std::string* s : {&c.Mode, &c.DataDir, &c.WindowTitleMain, &c.LogoPath}) {
                              if (hasLineBreak(*s)) return Error::New("配置值不能包含换行");
                            }
                            return config::Save(path, c);
                          });
  };
  // The folder's lock moves with it: the new folder is locked before the move is saved, and a
  // folder another running program holds is refused.
  auto* locks = v.DataDirLocks();
  // Without a lock manager the configuration is saved directly, with no lock taken on the new
  // folder.
  auto err = locks ? locks->MoveTo(std::filesystem::path(dir), save) : save();
  // On failure the engines keep their old folder, since the switch below only runs after a
  // successful save.
  if (err) {
    errorBox(v, QStringLiteral("保存数据目录失败: ") + qs(err.message()));
    return;
  }
  // The files written while the program runs follow the new folder at once; the database and
  // the logs move at the next start.
  if (v.accountsEngine) v.accountsEngine->setDataDir(dir);
  if (v.agentPage) v.agentPage->engine().setDataDir(dir);
  okBox(v, QStringLiteral("数据目录已保存，重启软件后生效"));
}

void saveBetLimitConfigToDB(mainView& v) {
  // Returns silently when the page, window or store is missing: there is nothing to read or
  // nowhere to show a box.
  if (!v.systemConfig.betMaxTotalEdit || !v.mw || !v.Accounts()) return;
  if (refuseUnloaded(v)) return;
  auto limit = parseBetLimit(v.systemConfig.betMaxTotalEdit->text().toStdString());
  if (!limit) {
    hintBox(v, QStringLiteral("请输入不小于 0 的数字（0 表示不限制单期总金额）。"));
    return;
  }
  auto* store = v.Accounts();
  // The limit is written before the scale switch; if the switch fails, the new limit stays stored.
  if (auto err = store->SetSetting(v.ctx, "bet_max_total_per_issue", *limit)) {
    errorBox(v, qs(err.message()));
    return;
  }
  // Unchecked stores "0"; checked, or no checkbox at all, stores "1", which betScaleToLimitEnabled
  // reads back as on.
  std::string scale = (v.systemConfig.betScaleToLimitCheck && !v.systemConfig.betScaleToLimitCheck->isChecked()) ? "0" : "1";
  if (auto err = store->SetSetting(v.ctx, "bet_scale_to_limit", scale)) {
    errorBox(v, qs(err.message()));
    return;
  }
  v.logf("已保存投注风控: 单期总额上限={}（0=不限） 超限额处理={}", *limit,
         scale == "0" ? "超限额跳过本期" : "超限额等比缩放下注");
  hintBox(v, QStringLiteral("已保存。"));
}

bool saveTGConfigToDB(mainView& v) {
  if (!v.Accounts()) {
    errorBox(v, QStringLiteral("系统配置仓库未初始化"));
    return false;
  }
  // With none of the four edits present nothing is written and false is returned without a box.
  if (!v.systemConfig.tgAPIURLEdit && !v.systemConfig.tgAPIIDEdit && !v.systemConfig.tgAPIKeyEdit && !v.systemConfig.tgBotIDEdit) return false;
  if (refuseUnloaded(v)) return false;
  bool ok = writeKeys(v, {{"tg_api_url", trimmedText(v.systemConfig.tgAPIURLEdit), "保存 TG API URL 失败: "},
                          {"tg_api_id", trimmedText(v.systemConfig.tgAPIIDEdit), "保存 TG API ID 失败: "},
                          {"tg_api_key", trimmedText(v.systemConfig.tgAPIKeyEdit), "保存 TG API KEY 失败: "},
                          {"tg_bot_id", orDefault(trimmedText(v.systemConfig.tgBotIDEdit), "1"), "保存 TG BOT ID 失败: "}});
  // The success box appears only when every key was written; a failure already showed its own box.
  if (ok) okBox(v, QStringLiteral("TG 配置已写入数据库"));
  return ok;
}

bool saveMVConfigToDB(mainView& v) {
  if (!v.Accounts()) {
    errorBox(v, QStringLiteral("系统配置仓库未初始化"));
    return false;
  }
  if (!v.systemConfig.mvAPIURLEdit && !v.systemConfig.mvAPIIDEdit && !v.systemConfig.mvAPIKeyEdit && !v.systemConfig.mvGameCodeEdit) return false;
  if (refuseUnloaded(v)) return false;
  // Unlike the TG and AI groups, this shows no success box of its own; only failures are reported.
  return writeKeys(v, {{"mv_api_url", trimmedText(v.systemConfig.mvAPIURLEdit), "保存岚峪 API URL 失败: "},
                       {"mv_api_id", trimmedText(v.systemConfig.mvAPIIDEdit), "保存岚峪 API ID 失败: "},
                       {"mv_api_key", trimmedText(v.systemConfig.mvAPIKeyEdit), "保存岚峪 API KEY 失败: "},
                       {"mv_game_code", orDefault(trimmedText(v.systemConfig.mvGameCodeEdit), "vo28"), "保存岚峪游戏编码失败: "}});
}

bool saveAIConfigToDB(mainView& v) {
  if (!v.Accounts()) {
    errorBox(v, QStringLiteral("系统配置仓库未初始化"));
    return false;
  }
  if (refuseUnloaded(v)) return false;
  // ai_model is written as the built-in default model whatever the combo shows.
  bool ok = writeKeys(v, {{"ai_url", trimmedText(v.systemConfig.aiURLEdit), "保存 AI URL 失败: "},
                          {"ai_api_key", trimmedText(v.systemConfig.aiAPIKeyEdit), "保存 AI APIKEY 失败: "},
                          {"ai_model", std::string(api::kAIDefaultModel), "保存 AI 模型失败: "}});
  if (ok) okBox(v, QStringLiteral("AI 配置已写入数据库"));
  return ok;
}

void saveSystemConfigToDB(mainView& v) {
  if (!v.Accounts()) {
    errorBox(v, QStringLiteral("系统配置仓库未初始化"));
    return;
  }
  // Checked here as well so an unloaded page shows one refusal box instead of one per group.
  if (refuseUnloaded(v)) return;
  // The groups run one after another regardless of each other's result; each reports its own
  // failure.
  saveTGConfigToDB(v);
  saveMVConfigToDB(v);
  saveAIConfigToDB(v);
}

void loadAIModels(mainView& v) {
  std::string url = trimmedText(v.systemConfig.aiURLEdit);
  std::string key = trimmedText(v.systemConfig.aiAPIKeyEdit);
  // Only the URL is required here; an empty key is still sent, while testAIConnection requires
  // both.
  if (url.empty()) {
    hintBox(v, QStringLiteral("请先填写 AI URL"));
    return;
  }
  v.logf("AI请求: 获取模型 url={} key={}", url, maskedToken(key));
  // Asked on the UI thread on purpose: the window waits for the answer (the client's 75 s).
  auto r = api::FetchAIModels(api::NewClient(), Context::Background(), url, key);
  // Checked in order: transport error, then a non-200 status with the compacted body, then an
  // empty list; only a 200 with models replaces the combo's items.
  if (r.err) {
    v.logf("AI响应: 获取模型失败 err={}", r.err.message());
    errorBox(v, QStringLiteral("获取模型失败: ") + qs(r.err.message()));
    return;
  }
  if (r.resp && r.resp->status != 200) {
    std::string body = compactJSON(r.body);
    v.logf("AI响应: 获取模型 HTTP={} body={}", r.resp->status, body);
    errorBox(v, qs(fmt::format("获取模型失败 HTTP {}: {}", r.resp->status, body)));
    return;
  }
  if (r.models.empty()) {
    v.logf("AI响应: 获取模型成功但为空 body={}", compactJSON(r.body));
    hintBox(v, QStringLiteral("接口返回成功，但模型列表为空"));
    return;
  }
  if (v.systemConfig.aiModelCombo) {
    v.systemConfig.aiModelCombo->clear();
    for (const auto& m : r.models) v.systemConfig.aiModelCombo->addItem(qs(m));
    // The first model returned becomes the selection.
    v.systemConfig.aiModelCombo->setCurrentIndex(0);
  }
  v.logf("AI响应: 获取模型成功 count={} first={}", r.models.size(), r.models.front());
  okBox(v, QStringLiteral("已获取模型列表"));
}

void testAIConnection(mainView& v) {
  std::string url = trimmedText(v.systemConfig.aiURLEdit);
  std::string key = trimmedText(v.systemConfig.aiAPIKeyEdit);
  if (url.empty() || key.empty()) {
    hintBox(v, QStringLiteral("请先填写 AI URL 和 APIKEY"));
    return;
  }
  v.logf("AI请求: 测试连接 url={} key={}", url, maskedToken(key));
  auto r = api::FetchAIModels(api::NewClient(), Context::Background(), url, key);
  if (r.err) {
    v.logf("AI响应: 测试连接失败 err={}", r.err.message());
    box(v, QMessageBox::Critical, QStringLiteral("连接失败"), qs(r.err.message()));
    return;
  }
  if (r.resp && r.resp->status != 200) {
    std::string body = compactJSON(r.body);
    v.logf("AI响应: 测试连接 HTTP={} body={}", r.resp->status, body);
    box(v, QMessageBox::Warning, QStringLiteral("连接失败"), qs(fmt::format("HTTP {}: {}", r.resp->status, body)));
    return;
  }
  // A result with no response object still counts as success and logs "nil" as the status.
  v.logf("AI响应: 测试连接成功 status={}", r.resp ? std::to_string(r.resp->status) : std::string("nil"));
  box(v, QMessageBox::Information, QStringLiteral("连接成功"), QStringLiteral("AI 接口连接正常"));
}

// --- layout ---

namespace {

// Returns the group box and hands back its vertical layout through out, for the caller to fill.
QGroupBox* group(const QString& title, QWidget* parent, QVBoxLayout** out) {
  auto* g = new QGroupBox(title, parent);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(8, 8, 8, 8);
  l->setSpacing(8);
  *out = l;
  return g;
}

QGridLayout* formGrid(QWidget* parent, QVBoxLayout* into) {
  auto* w = new QWidget(parent);
  auto* g = new QGridLayout(w);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(8);
  g->setColumnStretch(1, 1);
  into->addWidget(w);
  return g;
}

void formRow(QGridLayout* g, const QString& label, QWidget* field) {
  int r = g->rowCount();
  // When the grid reports one row but cell (0,0) is empty, nothing has been placed yet, so the
  // first row goes at 0 rather than 1; later rows append below.
  if (r == 1 && !g->itemAtPosition(0, 0)) r = 0;
  g->addWidget(new QLabel(label, g->parentWidget()), r, 0);
  g->addWidget(field, r, 1);
}

QLineEdit* lineEdit(QWidget* parent, const char* initial = "") {
  auto* e = new QLineEdit(QString::fromUtf8(initial), parent);
  return e;
}

QLineEdit* keyEdit(QWidget* parent) {
  // A key on the screen is as good as a key in a log: typed and shown as dots.
  auto* e = new QLineEdit(parent);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

QHBoxLayout* buttonRow(QWidget* parent, QVBoxLayout* into) {
  QHBoxLayout* l = nullptr;
  // rowWidget builds the row with spacing 8 and hands its horizontal layout back through l.
  into->addWidget(rowWidget(parent, &l, 8));
  return l;
}

}  // namespace

// outer must already have a layout. The edits start with the same defaults loadSystemConfigFromDB
// falls back to, and the checkbox starts checked as betScaleToLimitEnabled reads a blank value.
// The handlers capture v by reference, so v must outlive the page; loadSystemConfigFromDB fills
// the widgets stored here.
void buildSystemConfigPage(mainView& v, QWidget* outer) {
  // The groups are taller than a small window: they scroll instead of pushing it taller.
  auto* scroll = new QScrollArea(outer);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page follows the viewport's width while its height can exceed it, so only the vertical bar
  // appears.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->layout()->addWidget(scroll);
  QVBoxLayout* pl = nullptr;
  QWidget* page = columnWidget(scroll, &pl, 8);
  scroll->setWidget(page);
  QWidget* w = page;  // handlers live as long as the page

  pl->addWidget(titleLabel(QStringLiteral("系统配置（数据库）"), page));
  auto* loadLbl = new QLabel(page);
  setTextColor(loadLbl, kRed);
  loadLbl->setVisible(false);
  pl->addWidget(loadLbl);
  v.systemConfig.loadLbl = loadLbl;

  // General settings.
  QVBoxLayout* gl = nullptr;
  auto* general = group(QStringLiteral("通用设置"), page, &gl);
  auto* grid = formGrid(general, gl);
  v.systemConfig.dataDirEdit = lineEdit(general);
  v.systemConfig.betMaxTotalEdit = lineEdit(general, "0");
  v.systemConfig.betScaleToLimitCheck = new QCheckBox(QStringLiteral("按可用额度等比缩放下注（不勾选=超限跳过本期）"), general);
  v.systemConfig.betScaleToLimitCheck->setChecked(true);
  formRow(grid, QStringLiteral("数据目录"), v.systemConfig.dataDirEdit);
  formRow(grid, QStringLiteral("单期总金额上限"), v.systemConfig.betMaxTotalEdit);
  formRow(grid, QStringLiteral("超限额处理"), v.systemConfig.betScaleToLimitCheck);
  auto* br = buttonRow(general, gl);
  auto* saveDir = new QPushButton(QStringLiteral("保存数据目录"), general);
  auto* saveLimit = new QPushButton(QStringLiteral("保存风控配置"), general);
  // The page is the connection's context, so the handler is disconnected when the page is
  // destroyed.
  QObject::connect(saveDir, &QPushButton::clicked, w, [&v] { saveDataDirConfig(v); });
  QObject::connect(saveLimit, &QPushButton::clicked, w, [&v] { saveBetLimitConfigToDB(v); });
  br->addWidget(saveDir);
  br->addWidget(saveLimit);
  br->addWidget(new QLabel(QStringLiteral("数据目录修改后需重启生效；单期总额上限 0=不限；超过该值或账号可用额度时按上面选择处理"),
                           general));
  br->addStretch(1);
  pl->addWidget(general);

  // Simulated-to-real switch (its handlers belong to the records feature).
  QVBoxLayout* sl = nullptr;
  auto* simBox = group(QString(), page, &sl);
  QHBoxLayout* sr = nullptr;
  sl->addWidget(rowWidget(simBox, &sr, 8));
  auto* simTitle = new QLabel(QStringLiteral("模拟亏损转真实"), simBox);
  setFontPt(simTitle, 9, true);
  sr->addWidget(simTitle);
  sr->addWidget(new QLabel(QStringLiteral("当天模拟亏损达到"), simBox));
  v.systemConfig.simToRealEdit = lineEdit(simBox, "0");
  v.systemConfig.simToRealEdit->setFixedSize(90, 26);
  v.systemConfig.simToRealEdit->setAlignment(Qt::AlignCenter);
  sr->addWidget(v.systemConfig.simToRealEdit);
  sr->addWidget(new QLabel(QStringLiteral("元时"), simBox));
  v.systemConfig.simToRealAutoCheck = new QCheckBox(QStringLiteral("自动切换（不询问）"), simBox);
  sr->addWidget(v.systemConfig.simToRealAutoCheck);
  auto* simSave = new QPushButton(QStringLiteral("保存"), simBox);
  simSave->setMinimumSize(60, 26);
  // No click handler is connected in this function.
  simSave->setObjectName(QStringLiteral("simToRealSaveBtn"));
  sr->addWidget(simSave);
  auto* simHint = new QLabel(QStringLiteral("填 0 = 关闭；默认弹窗确认后再切"), simBox);
  setFontPt(simHint, 8);
  sr->addWidget(simHint);
  sr->addStretch(1);
  pl->addWidget(simBox);

  // Platform APIs.
  QVBoxLayout* tl = nullptr;
  auto* apis = group(QStringLiteral("TG / 岚峪 接口配置"), page, &tl);
  auto* tg = formGrid(apis, tl);
  v.systemConfig.tgAPIURLEdit = lineEdit(apis);
  v.systemConfig.tgAPIIDEdit = lineEdit(apis);
  v.systemConfig.tgAPIKeyEdit = keyEdit(apis);
  v.systemConfig.tgBotIDEdit = lineEdit(apis, "1");
  v.systemConfig.mvAPIURLEdit = lineEdit(apis);
  v.systemConfig.mvAPIIDEdit = lineEdit(apis);
  v.systemConfig.mvAPIKeyEdit = keyEdit(apis);
  v.systemConfig.mvGameCodeEdit = lineEdit(apis, "vo28");
  formRow(tg, QStringLiteral("TG API URL"), v.systemConfig.tgAPIURLEdit);
  formRow(tg, QStringLiteral("TG API ID"), v.systemConfig.tgAPIIDEdit);
  formRow(tg, QStringLiteral("TG API KEY"), v.systemConfig.tgAPIKeyEdit);
  formRow(tg, QStringLiteral("TG BOT ID"), v.systemConfig.tgBotIDEdit);
  formRow(tg, QStringLiteral("岚峪 API URL"), v.systemConfig.mvAPIURLEdit);
  formRow(tg, QStringLiteral("岚峪 API ID"), v.systemConfig.mvAPIIDEdit);
  formRow(tg, QStringLiteral("岚峪 API KEY"), v.systemConfig.mvAPIKeyEdit);
  formRow(tg, QStringLiteral("岚峪游戏编码"), v.systemConfig.mvGameCodeEdit);
  auto* tr = buttonRow(apis, tl);
  auto* saveAPIs = new QPushButton(QStringLiteral("保存 TG / 岚峪 配置"), apis);
  // This button runs saveSystemConfigToDB, which also saves the AI group with its own success box.
  QObject::connect(saveAPIs, &QPushButton::clicked, w, [&v] { saveSystemConfigToDB(v); });
  tr->addWidget(saveAPIs);
  tr->addWidget(new QLabel(QStringLiteral("「TG用户」「岚峪用户」两个菜单用这里的接口；保存后立即生效"), apis));
  tr->addStretch(1);
  pl->addWidget(apis);

  // AI service.
  QVBoxLayout* al = nullptr;
  auto* ai = group(QStringLiteral("AI配置"), page, &al);
  auto* ag = formGrid(ai, al);
  v.systemConfig.aiURLEdit = lineEdit(ai);
  v.systemConfig.aiAPIKeyEdit = keyEdit(ai);
  v.systemConfig.aiModelCombo = new QComboBox(ai);
  // The list comes from the load step and from loadAIModels; nothing can be typed in.
  v.systemConfig.aiModelCombo->setEditable(false);
  formRow(ag, QStringLiteral("AI URL"), v.systemConfig.aiURLEdit);
  formRow(ag, QStringLiteral("AI APIKEY"), v.systemConfig.aiAPIKeyEdit);
  formRow(ag, QStringLiteral("AI 模型"), v.systemConfig.aiModelCombo);
  auto* ar = buttonRow(ai, al);
  auto* models = new QPushButton(QStringLiteral("获取模型"), ai);
  auto* test = new QPushButton(QStringLiteral("测试连接"), ai);
  auto* saveAI = new QPushButton(QStringLiteral("保存AI配置"), ai);
  QObject::connect(models, &QPushButton::clicked, w, [&v] { loadAIModels(v); });
  QObject::connect(test, &QPushButton::clicked, w, [&v] { testAIConnection(v); });
  QObject::connect(saveAI, &QPushButton::clicked, w, [&v] { saveAIConfigToDB(v); });
  ar->addWidget(models);
  ar->addWidget(test);
  ar->addWidget(saveAI);
  ar->addStretch(1);
  pl->addWidget(ai);
  pl->addStretch(1);
}

}  // namespace vo28::ui::mainwindow
