/*
 * Tests the system-configuration page. It covers the helpers that mask tokens and parse the
 * per-issue bet limit and scale switch, then the page's load and save paths over two stores: a
 * real migrated database (ConfigPageTest) or an in-memory SettingsStore that can be told to fail a
 * named read or write. Each page test builds a Window over a store and calls
 * loadSystemConfigFromDB first. It then saves by clicking buttons on page 6 or by calling the save
 * functions directly, while BoxCatcher collects every message box raised. Further groups cover
 * saving the data folder into config.ini together with its folder lock, and the AI model-list and
 * connection probes against a loopback FakeAIService.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "db/db_testing.h"
#include "db/open.h"
#include "kit/fake_ai.h"
#include "platform/dir_lock.h"
#include "platform/protect.h"
#include "support/dir_lock_process.h"
#include "bootstrap/deps.h"
#include "ui/mainview/mainview.h"
#include "ui/mainwindow/system_config/page_system_config.h"
#include "ui/mainwindow/agent/agent_page.h"
#include "ui_pages/pages_testing.h"

using namespace vo28;
using namespace vo28::testing;
using namespace vo28::ui::mainwindow;
namespace fs = std::filesystem;

namespace {

// Converts UTF-8 literals so Chinese fragments compare correctly against the QString texts of
// labels.
QString u(const char* s) { return QString::fromUtf8(s); }

// Fixture over a real database file in a temporary folder, with Deps built over the open handle
// and default configuration, so saves pass through the real repositories.
class ConfigPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // Must come before db::Open and any Set so that every protected value is written under this
    // key file. Pointing it elsewhere later makes those values unreadable, which the
    // protection-key test relies on.
    platform::SetKeyFileForTesting(dir_.path() / "data.key");
    auto r = db::Open(Context::Background(vt_), dir_.file("app.db"));
    ASSERT_TRUE(r.ok()) << r.err.message();
    db_ = std::move(r.value);
    deps_ = std::make_unique<bootstrap::Deps>(*db_, config::Defaults(), dir_.path().string());
  }
  void TearDown() override {
    // db_ stays null if the ASSERT in SetUp returned before it was assigned.
    if (db_) db_->Close();
  }
  // Reads the stored text straight from the file, past the repositories, so a test sees what is at
  // rest: the protected form for key settings. The key name is pasted into the SQL text, so
  // callers pass fixed literal names only.
  std::string raw(const std::string& key) {
    return RawQuery(dir_.file("app.db"), "SELECT value FROM app_settings WHERE key = '" + key + "'");
  }

  // Virtual clock behind the background context used to open the database.
  VirtualTime vt_;
  TempDir dir_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<bootstrap::Deps> deps_;
};

}  // namespace

// maskedToken trims first: blank input shows "(empty)", fewer than 16 bytes after trimming shows
// only "****", and 16 or more shows the first and last four bytes around "...". For example, "
// sk-0123456789abcdefXYZ  " trims to 22 bytes and gives "sk-0" + "..." + "fXYZ".
TEST(ConfigHelpersTest, MaskedToken) {
  struct Case {
    std::string key, shown;
  };
  const Case cases[] = {
      {"", "(empty)"},
      {"   ", "(empty)"},
      {"abcdefgh", "****"},
      {"abcdefghi", "****"},
      {"0123456789abcde", "****"},  // 15 bytes: too short to show any of it
      {"0123456789abcdef", "0123...cdef"},
      {"  sk-0123456789abcdefXYZ  ", "sk-0...fXYZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskedToken(c.key), c.shown) << c.key;
}

// parseBetLimit trims its input and treats blank as 0. It accepts finite numbers of at least 0,
// with a leading plus or an exponent, and returns a canonical decimal with no trailing zeros:
// "12.50" becomes "12.5", "1e3" becomes "1000", "-0" becomes "0". Negative, non-numeric,
// unit-suffixed, NaN, infinite and overflowing input such as "1e999" give nullopt.
TEST(ConfigHelpersTest, BetLimitAndScaleSwitch) {
  struct Case {
    const char* typed;
    std::optional<std::string> stored;
  };
  const Case cases[] = {{"0", "0"},         {"", "0"},        {"  ", "0"},    {"0.0", "0"},        {"-0", "0"},
                        {"12.50", "12.5"},  {"1e3", "1000"},  {"007", "7"},   {" 3.25 ", "3.25"},  {"+5", "5"},
                        {"1e21", "1000000000000000000000"},   {"0.1", "0.1"}, {"-1", std::nullopt}, {"abc", std::nullopt},
                        {"12元", std::nullopt}, {"NaN", std::nullopt},       {"inf", std::nullopt}, {"-inf", std::nullopt},
                        {"1e999", std::nullopt}, {"+", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parseBetLimit(c.typed), c.stored) << c.typed;

  // The switch is off only for the listed off-words, matched after trimming and regardless of
  // case. Any other text, including empty, leaves it on, so the first character of the Chinese
  // off-word on its own counts as on.
  for (const char* off : {"0", "no", "NO", "Off", "false", "FALSE", " 关闭 "}) EXPECT_FALSE(betScaleToLimitEnabled(off)) << off;
  for (const char* on : {"", "1", "yes", "关", "anything"}) EXPECT_TRUE(betScaleToLimitEnabled(on)) << on;
}

// Everything typed on the page goes into the database in order, protected where secret, and
// comes back into a new window's page.
TEST_F(ConfigPageTest, SaveAndLoadRoundTripOnARealDatabase) {
  auto store = ui::RepoAccountStore(*deps_);  // the window's store over the repositories
  BoxCatcher boxes;
  {
    Window w(store);
    auto& v = w.v;
    // A successful load sets loaded; saves refuse to write while it is false, as
    // FailedLoadKeepsTheStoredValues shows.
    loadSystemConfigFromDB(v);
    ASSERT_TRUE(v.systemConfig.loaded);
    v.systemConfig.tgAPIURLEdit->setText("  https://tg.example/api  ");
    v.systemConfig.tgAPIIDEdit->setText("10086");
    v.systemConfig.tgAPIKeyEdit->setText("tg-secret-key-0123456789");
    // A blank bot ID is stored as the default "1" (checked below), not as the spaces typed.
    v.systemConfig.tgBotIDEdit->setText("   ");
    v.systemConfig.mvAPIURLEdit->setText("https://mv.example");
    v.systemConfig.mvAPIIDEdit->setText("mv-id");
    v.systemConfig.mvAPIKeyEdit->setText("mvkey");
    // An empty game code is stored as the default "vo28".
    v.systemConfig.mvGameCodeEdit->setText("");
    v.systemConfig.aiURLEdit->setText("https://ai.example/v1/");
    v.systemConfig.aiAPIKeyEdit->setText("sk-ai-0123456789abcdef");
    v.systemConfig.aiModelCombo->addItem("other-model");
    v.systemConfig.aiModelCombo->setCurrentIndex(v.systemConfig.aiModelCombo->count() - 1);
    v.systemConfig.betMaxTotalEdit->setText("12.50");
    v.systemConfig.betScaleToLimitCheck->setChecked(false);

    click(v.pages[6], "保存 TG / 岚峪 配置");
    // One button runs the TG, partner and AI saves in turn, so the boxes arrive in that order.
    auto got = boxes.take();
    ASSERT_EQ(got.size(), 2u);  // TG and AI say so; the partner group saves quietly
    EXPECT_EQ(got[0].title, "成功");
    EXPECT_EQ(got[0].text, "TG 配置已写入数据库");
    EXPECT_EQ(got[1].text, "AI 配置已写入数据库");
    click(v.pages[6], "保存风控配置");
    auto b = boxes.takeOne();
    EXPECT_EQ(b.title, "提示");
    EXPECT_EQ(b.text, "已保存。");
  }
  Context ctx = Context::Background();
  // Reads go through the repository, which returns protected keys as plaintext; raw() shows what
  // is actually on disk.
  auto get = [&](const char* k) { return deps_->AppSettings.Get(ctx, k).value; };
  EXPECT_EQ(get("tg_api_url"), "https://tg.example/api");
  EXPECT_EQ(get("tg_bot_id"), "1");
  EXPECT_EQ(get("mv_game_code"), "vo28");
  EXPECT_EQ(get("ai_url"), "https://ai.example/v1/");
  EXPECT_EQ(get("ai_model"), "deepseek-chat");
  EXPECT_EQ(get("bet_max_total_per_issue"), "12.5");
  EXPECT_EQ(get("bet_scale_to_limit"), "0");
  EXPECT_EQ(get("tg_api_key"), "tg-secret-key-0123456789");
  // Keys are protected at rest.
  for (const char* k : {"tg_api_key", "mv_api_key", "ai_api_key"}) {
    // The plaintext must not appear anywhere inside the stored text, and the stored text must not
    // be empty.
    EXPECT_EQ(raw(k).find(get(k)), std::string::npos) << k;
    EXPECT_FALSE(raw(k).empty()) << k;
  }
  // The save stamps updated_at on the row; ai_model is checked as a sample.
  EXPECT_NE(RawQuery(dir_.file("app.db"), "SELECT updated_at FROM app_settings WHERE key = 'ai_model'"), "");

  // A second window over the same store must reproduce every saved value, including the decrypted
  // keys.
  Window w2(store);
  auto& v = w2.v;
  loadSystemConfigFromDB(v);
  EXPECT_EQ(v.systemConfig.tgAPIURLEdit->text(), "https://tg.example/api");
  EXPECT_EQ(v.systemConfig.tgAPIKeyEdit->text(), "tg-secret-key-0123456789");
  EXPECT_EQ(v.systemConfig.tgBotIDEdit->text(), "1");
  EXPECT_EQ(v.systemConfig.mvAPIKeyEdit->text(), "mvkey");
  EXPECT_EQ(v.systemConfig.mvGameCodeEdit->text(), "vo28");
  EXPECT_EQ(v.systemConfig.aiAPIKeyEdit->text(), "sk-ai-0123456789abcdef");
  EXPECT_EQ(v.systemConfig.betMaxTotalEdit->text(), "12.5");
  EXPECT_FALSE(v.systemConfig.betScaleToLimitCheck->isChecked());
  // After the reload the combo holds only the stored model, not the item added in the first
  // window.
  ASSERT_EQ(v.systemConfig.aiModelCombo->count(), 1);
  EXPECT_EQ(v.systemConfig.aiModelCombo->currentText(), "deepseek-chat");
}

// Keys written under another data-protection key (key file lost or replaced, database from
// another user or machine): the page loads the rest, shows those keys empty with a warning, and
// saves; a typed key replaces the unreadable one, a key left blank keeps what is stored.
TEST_F(ConfigPageTest, KeysUnderAnotherProtectionKeyLoadEmptyAndCanBeReplaced) {
  auto store = ui::RepoAccountStore(*deps_);
  Context ctx = Context::Background();
  for (auto [k, val] : {std::pair{"tg_api_key", "tg-old-secret"}, {"mv_api_key", "mv-old-secret"},
                        {"ai_api_key", "ai-old-secret"}, {"tg_api_url", "https://tg.example"},
                        {"bet_max_total_per_issue", "50"}}) {
    // Set returns an error value that is falsy on success, so ASSERT_FALSE asserts that the write
    // went through.
    ASSERT_FALSE(deps_->AppSettings.Set(ctx, k, val)) << k;
  }
  // The protected forms are captured now so later checks can show that keys left blank are kept
  // byte for byte.
  const std::string mvStored = raw("mv_api_key"), aiStored = raw("ai_api_key");
  // Changing the key file after the writes makes the three stored keys undecryptable, while the
  // plain settings still read normally.
  platform::SetKeyFileForTesting(dir_.path() / "replaced.key");
  BoxCatcher boxes;
  {
    Window w(store);
    auto& v = w.v;
    loadSystemConfigFromDB(v);
    ASSERT_TRUE(v.systemConfig.loaded);
    // The load label shows a warning that names each undecryptable key but never any of its
    // content.
    EXPECT_FALSE(v.systemConfig.loadLbl->isHidden());
    EXPECT_TRUE(v.systemConfig.loadLbl->text().contains(u("无法解密"))) << v.systemConfig.loadLbl->text().toStdString();
    EXPECT_TRUE(v.systemConfig.loadLbl->text().contains(u("tg_api_key")));
    EXPECT_FALSE(v.systemConfig.loadLbl->text().contains(u("old-secret")));
    EXPECT_EQ(v.systemConfig.tgAPIURLEdit->text(), "https://tg.example");
    EXPECT_EQ(v.systemConfig.betMaxTotalEdit->text(), "50");
    // The concatenation is empty only if all three key fields loaded empty.
    EXPECT_EQ(v.systemConfig.tgAPIKeyEdit->text() + v.systemConfig.mvAPIKeyEdit->text() + v.systemConfig.aiAPIKeyEdit->text(), "");

    // Only the TG key is retyped; the partner and AI keys stay blank, so their stored values must
    // survive (checked after the window closes).
    v.systemConfig.tgAPIKeyEdit->setText("tg-new-secret");
    click(v.pages[6], "保存 TG / 岚峪 配置");
    auto got = boxes.take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "TG 配置已写入数据库");
    EXPECT_EQ(got[1].text, "AI 配置已写入数据库");
    // The warning now names only the keys still to enter.
    EXPECT_FALSE(v.systemConfig.loadLbl->text().contains(u("tg_api_key")));
    EXPECT_TRUE(v.systemConfig.loadLbl->text().contains(u("mv_api_key")));
    click(v.pages[6], "保存风控配置");
    EXPECT_EQ(boxes.takeOne().text, "已保存。");
  }
  EXPECT_EQ(deps_->AppSettings.Get(ctx, "tg_api_key").value, "tg-new-secret");
  // Equal raw text proves that a blank key field leaves the unreadable stored value untouched
  // rather than rewriting it.
  EXPECT_EQ(raw("mv_api_key"), mvStored);
  EXPECT_EQ(raw("ai_api_key"), aiStored);

  // A key read correctly is still never blanked: a new window reads the new key, and a save
  // with it in place writes it back unchanged.
  Window w2(store);
  loadSystemConfigFromDB(w2.v);
  EXPECT_EQ(w2.v.systemConfig.tgAPIKeyEdit->text(), "tg-new-secret");
  EXPECT_FALSE(w2.v.systemConfig.loadLbl->text().contains(u("tg_api_key")));
  click(w2.v.pages[6], "保存 TG / 岚峪 配置");
  boxes.take();
  EXPECT_EQ(deps_->AppSettings.Get(ctx, "tg_api_key").value, "tg-new-secret");
}

// Each stored switch value is reloaded with the same off-word rule as betScaleToLimitEnabled, so
// only "maybe" leaves the box checked. Each iteration overwrites the same key, so it sees only its
// own value. A blank stored bot ID shows as "1", and the unset limit shows "0".
TEST_F(ConfigPageTest, StoredScaleSwitchAndBlankDefaults) {
  auto store = ui::RepoAccountStore(*deps_);  // the window's store over the repositories
  Context ctx = Context::Background();
  for (const char* stored : {"关闭", "No", "OFF", "maybe"}) {
    ASSERT_FALSE(deps_->AppSettings.Set(ctx, "bet_scale_to_limit", stored));
    ASSERT_FALSE(deps_->AppSettings.Set(ctx, "tg_bot_id", "  "));
    Window w(store);
    loadSystemConfigFromDB(w.v);
    EXPECT_EQ(w.v.systemConfig.betScaleToLimitCheck->isChecked(), std::string(stored) == "maybe") << stored;
    EXPECT_EQ(w.v.systemConfig.tgBotIDEdit->text(), "1");
    EXPECT_EQ(w.v.systemConfig.betMaxTotalEdit->text(), "0");
  }
}

// Limits that are not numbers of at least 0 are refused and nothing is stored.
TEST(ConfigPageRefusals, BetLimit) {
  // In-memory store: writes lists the keys written, in order; failSet makes Set fail for one key
  // with "disk I/O error", and failGet does the same for reads.
  auto store = std::make_shared<SettingsStore>();
  Window w(store);
  auto& v = w.v;
  loadSystemConfigFromDB(v);
  BoxCatcher boxes;
  for (const char* typed : {"-1", "abc", "NaN", "inf", "1e999"}) {
    v.systemConfig.betMaxTotalEdit->setText(u(typed));
    // Every refused value raises the same prompt and writes nothing to the store.
    saveBetLimitConfigToDB(v);
    auto b = boxes.takeOne();
    EXPECT_EQ(b.title, "提示") << typed;
    EXPECT_EQ(b.text, "请输入不小于 0 的数字（0 表示不限制单期总金额）。") << typed;
  }
  EXPECT_TRUE(store->writes.empty());

  // A failing write shows the error alone and stops before the switch.
  store->failSet = "bet_max_total_per_issue";
  // The limit is written first, so its failure leaves writes empty and the scale switch is never
  // reached.
  v.systemConfig.betMaxTotalEdit->setText("5");
  saveBetLimitConfigToDB(v);
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_EQ(b.text, "disk I/O error");
  EXPECT_TRUE(store->writes.empty());
}

// A save stops at the first key that cannot be written; the keys before it stay written.
TEST(ConfigPageRefusals, SaveStopsAtTheFirstFailure) {
  // Each case names the key whose write fails and the save to run; written lists the keys stored
  // before it, which fixes the save order. TG writes URL, ID, key, bot ID; partner writes URL, ID,
  // key, game code; AI writes URL, key, model. A failure on mv_api_url, the first partner write,
  // leaves nothing written. The save returns false.
  struct Case {
    const char* failKey;
    bool (*save)(mainView&);
    const char* text;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"tg_api_key", saveTGConfigToDB, "保存 TG API KEY 失败: disk I/O error", {"tg_api_url", "tg_api_id"}},
      {"tg_bot_id", saveTGConfigToDB, "保存 TG BOT ID 失败: disk I/O error", {"tg_api_url", "tg_api_id", "tg_api_key"}},
      {"mv_api_url", saveMVConfigToDB, "保存岚峪 API URL 失败: disk I/O error", {}},
      {"mv_game_code", saveMVConfigToDB, "保存岚峪游戏编码失败: disk I/O error", {"mv_api_url", "mv_api_id", "mv_api_key"}},
      {"ai_model", saveAIConfigToDB, "保存 AI 模型失败: disk I/O error", {"ai_url", "ai_api_key"}},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<SettingsStore>();
    Window w(store);
    loadSystemConfigFromDB(w.v);
    store->failSet = c.failKey;
    BoxCatcher boxes;
    EXPECT_FALSE(c.save(w.v));
    auto b = boxes.takeOne();
    EXPECT_EQ(b.title, "错误");
    EXPECT_EQ(b.icon, QMessageBox::Critical);
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(store->writes, c.written) << c.failKey;
  }
}

// When the stored settings cannot be read at start the page says so, keeps its initial texts,
// and no save can write them over what is stored.
TEST(ConfigPageRefusals, FailedLoadKeepsTheStoredValues) {
  // Whichever single read fails, loaded stays false and the label starts with the read-failure
  // text. The fields keep their initial "1", "0", "vo28" and empty key.
  for (const char* failing : {"tg_api_key", "ai_model", "mv_api_key", "bet_max_total_per_issue"}) {
    auto store = std::make_shared<SettingsStore>();
    store->settings = {{"tg_api_key", "stored-tg"}, {"mv_api_key", "stored-mv"}, {"bet_max_total_per_issue", "50"}};
    store->failGet = failing;
    Window w(store);
    auto& v = w.v;
    loadSystemConfigFromDB(v);
    EXPECT_FALSE(v.systemConfig.loaded);
    EXPECT_FALSE(v.systemConfig.loadLbl->isHidden());
    EXPECT_TRUE(v.systemConfig.loadLbl->text().startsWith(u("读取系统配置失败"))) << failing;
    EXPECT_EQ(v.systemConfig.tgBotIDEdit->text(), "1");
    EXPECT_EQ(v.systemConfig.betMaxTotalEdit->text(), "0");
    EXPECT_EQ(v.systemConfig.mvGameCodeEdit->text(), "vo28");
    EXPECT_EQ(v.systemConfig.tgAPIKeyEdit->text(), "");
    EXPECT_EQ(v.systemConfig.aiModelCombo->count(), 0);
    BoxCatcher boxes;
    // After the failed load, each of the three saves raises an error box and writes nothing, so
    // those initial texts can never overwrite "stored-tg" and the other stored values.
    click(v.pages[6], "保存 TG / 岚峪 配置");
    click(v.pages[6], "保存风控配置");
    click(v.pages[6], "保存AI配置");
    auto got = boxes.take();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& b : got) EXPECT_EQ(b.title, "错误");
    EXPECT_TRUE(store->writes.empty()) << failing;
    EXPECT_EQ(store->settings["tg_api_key"], "stored-tg");
  }
}

TEST(ConfigPageRefusals, NoSettingsStore) {
  // A Window without a store: the TG/partner and AI saves each report the uninitialised
  // repository.
  Window w(nullptr);
  auto& v = w.v;
  BoxCatcher boxes;
  click(v.pages[6], "保存 TG / 岚峪 配置");
  click(v.pages[6], "保存AI配置");
  auto got = boxes.take();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& b : got) EXPECT_EQ(b.text, "系统配置仓库未初始化");
  click(v.pages[6], "保存风控配置");  // silent without a store
  EXPECT_TRUE(boxes.take().empty());
}

// A saved data folder takes effect at once for the files written while the program runs: the
// captcha image and the agent member dump go to the new folder.
TEST(ConfigPageDataDir, TheCaptchaImageAndTheMemberDumpFollowTheNewFolderAtOnce) {
  TempDir dir;
  auto cfgDir = dir.path() / "cfg";
  fs::create_directories(cfgDir);
  // The second argument is the configuration folder, where config.ini lives and where the data
  // folder starts.
  Window w(std::make_shared<SettingsStore>(), cfgDir);
  auto& v = w.v;
  loadSystemConfigFromDB(v);
  ASSERT_TRUE(v.accountsEngine);
  ASSERT_TRUE(v.agentPage);
  BoxCatcher boxes;
  auto target = dir.path() / "moved";
  v.systemConfig.dataDirEdit->setText(QString::fromStdString(target.string()));
  // A successful save repoints the accounts engine's captcha path and the agent page's raw member
  // dump into the new folder right away.
  saveDataDirConfig(v);
  EXPECT_EQ(boxes.takeOne().title, "成功");
  EXPECT_EQ(v.accountsEngine->captchaImagePath(), target / "captcha.png");
  EXPECT_EQ(v.agentPage->engine().rawDumpPath(), target / "agent-members-raw.json");
}

TEST(ConfigPageDataDir, SavesIntoConfigIniAndTheRunningConfig) {
  TempDir dir;
  auto cfgDir = dir.path() / "cfg";
  fs::create_directories(cfgDir);
  Window w(std::make_shared<SettingsStore>(), cfgDir);
  auto& v = w.v;
  loadSystemConfigFromDB(v);
  EXPECT_EQ(v.systemConfig.dataDirEdit->text().toStdString(), v.Config().DataDir);
  // configFilePath is config.ini inside the folder given to the Window.
  EXPECT_EQ(configFilePath(v), (cfgDir / "config.ini").string());
  BoxCatcher boxes;

  v.systemConfig.dataDirEdit->setText("   ");
  // The path is trimmed first, so whitespace alone is refused as empty and nothing is written.
  saveDataDirConfig(v);
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "请输入数据存放目录");

  auto target = dir.path() / "new" / "data";
  v.systemConfig.dataDirEdit->setText(QString::fromStdString("  " + target.string() + "  "));
  // Surrounding spaces are trimmed. The folder, including missing parents, is created before
  // config.ini is rewritten. The file keeps its other values (the window title is compared) and
  // the running configuration takes the new DataDir.
  saveDataDirConfig(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "成功");
  EXPECT_EQ(b.text, "数据目录已保存，重启软件后生效");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(v.Config().DataDir, target.string());
  auto saved = config::LoadOrCreate(cfgDir / "config.ini");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value.DataDir, target.string());
  EXPECT_EQ(saved.value.WindowTitleMain, v.Config().WindowTitleMain);

  // A folder that cannot be made (a file stands in the way) leaves config.ini alone.
  std::ofstream(dir.path() / "blocker") << "x";
  // Snapshot of the file's bytes, so the failed save can be shown to leave it exactly as it was.
  std::string before = [&] {
    std::ifstream in(cfgDir / "config.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  v.systemConfig.dataDirEdit->setText(QString::fromStdString((dir.path() / "blocker" / "sub").string()));
  saveDataDirConfig(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_TRUE(b.text.starts_with("创建目录失败: ")) << b.text;
  std::ifstream in(cfgDir / "config.ini");
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_EQ(after.str(), before);
  // The running configuration keeps the last successful target.
  EXPECT_EQ(v.Config().DataDir, target.string());

  // A value with a line break would become a key of its own in config.ini.
  // (a line edit takes no line break, so one comes in through the running configuration)
  auto cfg = v.Config();
  // The whole configuration is written, so a line break in any value, here the title, makes the
  // save refuse and leaves DataDir unchanged.
  cfg.WindowTitleMain = "title\nmode=debug";
  v.SetConfig(cfg);
  v.systemConfig.dataDirEdit->setText(QString::fromStdString((dir.path() / "b").string()));
  saveDataDirConfig(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.text, "保存数据目录失败: 配置值不能包含换行");
  EXPECT_EQ(v.Config().DataDir, target.string());
}

// The data folder's lock moves with the folder: the new one is held once the move is saved
// (the start folder, whose database stays open, too), and a folder another running program
// holds is refused before config.ini or the running files change.
TEST(ConfigPageDataDir, TheMoveTakesTheFolderLockAlongAndAHeldFolderIsRefused) {
  using testsupport::LockTry;
  using testsupport::tryLockInChild;
  TempDir dir;
  auto cfgDir = dir.path() / "cfg";
  fs::create_directories(cfgDir);
  // The start folder is locked before the window exists, and the window gets the lock set to move
  // along with saves. HoldStart returns a falsy value on success.
  platform::DataDirLocks locks;
  ASSERT_FALSE(locks.HoldStart(cfgDir));
  Window w(std::make_shared<SettingsStore>(), cfgDir, &locks);
  auto& v = w.v;
  loadSystemConfigFromDB(v);
  BoxCatcher boxes;

  auto moved = dir.path() / "moved";
  v.systemConfig.dataDirEdit->setText(QString::fromStdString(moved.string()));
  saveDataDirConfig(v);
  EXPECT_EQ(boxes.takeOne().title, "成功");
  // tryLockInChild tries the lock from a separate process: Held means that try failed because the
  // lock is already held, and Taken means it succeeded.
  EXPECT_EQ(tryLockInChild(moved), LockTry::Held);
  EXPECT_EQ(tryLockInChild(cfgDir), LockTry::Held);

  auto held = dir.path() / "held";
  fs::create_directories(held);
  // Holds the lock of held for the rest of the test, so the window finds it taken.
  testsupport::DirLockHolder other(held);
  ASSERT_TRUE(other.Held());
  v.systemConfig.dataDirEdit->setText(QString::fromStdString(held.string()));
  saveDataDirConfig(v);
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_EQ(b.text, "保存数据目录失败: 数据目录 " + held.string() + " 已被另一个正在运行的程序使用，请先关闭它");
  // The refusal comes before any change: the running configuration, config.ini, the captcha path
  // and the lock on moved all stay as they were after the first move.
  EXPECT_EQ(v.Config().DataDir, moved.string());
  auto saved = config::LoadOrCreate(cfgDir / "config.ini");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value.DataDir, moved.string());
  EXPECT_EQ(v.accountsEngine->captchaImagePath(), moved / "captcha.png");
  EXPECT_EQ(tryLockInChild(moved), LockTry::Held);

  // Back to the start folder: the folder moved to before is let go.
  v.systemConfig.dataDirEdit->setText(QString::fromStdString(cfgDir.string()));
  saveDataDirConfig(v);
  EXPECT_EQ(boxes.takeOne().title, "成功");
  // Moving back releases moved, while the start folder stays held.
  EXPECT_EQ(tryLockInChild(moved), LockTry::Taken);
  EXPECT_EQ(tryLockInChild(cfgDir), LockTry::Held);
}

TEST(ConfigPageDataDir, WithoutAConfigurationFolder) {
  TempDir dir;
  // No configuration folder is given, so there is no config.ini path and the save refuses before
  // doing anything.
  Window w(std::make_shared<SettingsStore>());
  BoxCatcher boxes;
  w.v.systemConfig.dataDirEdit->setText(QString::fromStdString(dir.path().string()));
  saveDataDirConfig(w.v);
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_EQ(b.text, "配置文件路径无效");
}

// The two probes against a loopback AI service.
TEST(ConfigPageAI, ModelList) {
  // Loopback AI service that records every request, with switchable reply modes.
  testkit::FakeAIService ai;
  Window w(std::make_shared<SettingsStore>());
  auto& v = w.v;
  loadSystemConfigFromDB(v);
  BoxCatcher boxes;

  // With no URL the probe refuses before sending any request.
  loadAIModels(v);
  auto b = boxes.takeOne();
  EXPECT_EQ(b.text, "请先填写 AI URL");
  EXPECT_TRUE(ai.Calls().empty());

  // A blank key is allowed and sends no authorisation.
  v.systemConfig.aiURLEdit->setText(QString::fromStdString(ai.BaseURL() + "/ "));
  // The URL is trimmed and its trailing slash dropped, so exactly one request arrives at /models.
  loadAIModels(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "成功");
  EXPECT_EQ(b.text, "已获取模型列表");
  // A successful list replaces the combo's items in reply order and selects the first.
  ASSERT_EQ(v.systemConfig.aiModelCombo->count(), 2);
  EXPECT_EQ(v.systemConfig.aiModelCombo->itemText(0), "deepseek-chat");
  EXPECT_EQ(v.systemConfig.aiModelCombo->itemText(1), "deepseek-reasoner");
  EXPECT_EQ(v.systemConfig.aiModelCombo->currentIndex(), 0);
  ASSERT_EQ(ai.CallsTo("/models").size(), 1u);
  EXPECT_FALSE(ai.CallsTo("/models")[0].HasHeader("authorization"));

  v.systemConfig.aiAPIKeyEdit->setText("sk-0123456789abcdef");
  ai.SetMode(testkit::FakeAIService::Mode::ErrorStatus);
  // In error mode the service answers 401. The box shows the status and the body verbatim, and the
  // typed key goes out as a Bearer authorization header.
  loadAIModels(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_EQ(b.text,
            R"(获取模型失败 HTTP 401: {"error":{"message":"Authentication Fails","type":"authentication_error"}})");
  EXPECT_EQ(ai.CallsTo("/models").back().Header("authorization"), "Bearer sk-0123456789abcdef");

  ai.SetMode(testkit::FakeAIService::Mode::Normal);
  ai.SetModelsReply(R"({"object":"list","data":[]})");
  // An empty data array is a prompt, not an error, and the combo keeps the previous two models.
  loadAIModels(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "接口返回成功，但模型列表为空");
  EXPECT_EQ(v.systemConfig.aiModelCombo->count(), 2);  // the list shown stays

  ai.SetModelsReply("<html>not json</html>");
  // A 200 reply that is not JSON gives an error box whose text is the parse error after the fixed
  // prefix.
  loadAIModels(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_TRUE(b.text.starts_with("获取模型失败: ")) << b.text;

  ai.SetMode(testkit::FakeAIService::Mode::NotJSON);  // 502 with an HTML page
  loadAIModels(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "错误");
  EXPECT_TRUE(b.text.starts_with("获取模型失败")) << b.text;
}

TEST(ConfigPageAI, ConnectionTest) {
  // Unlike loadAIModels, testAIConnection needs both a URL and a key. Its box icon depends on the
  // outcome: Information on success, Warning for an HTTP error status, Critical when the reply
  // cannot be parsed.
  testkit::FakeAIService ai;
  Window w(std::make_shared<SettingsStore>());
  auto& v = w.v;
  loadSystemConfigFromDB(v);
  BoxCatcher boxes;

  v.systemConfig.aiURLEdit->setText(QString::fromStdString(ai.BaseURL()));
  testAIConnection(v);  // a blank key refuses to start
  auto b = boxes.takeOne();
  EXPECT_EQ(b.title, "提示");
  EXPECT_EQ(b.text, "请先填写 AI URL 和 APIKEY");
  EXPECT_TRUE(ai.Calls().empty());

  v.systemConfig.aiAPIKeyEdit->setText("sk-0123456789abcdef");
  testAIConnection(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "连接成功");
  EXPECT_EQ(b.icon, QMessageBox::Information);
  EXPECT_EQ(b.text, "AI 接口连接正常");
  EXPECT_EQ(v.systemConfig.aiModelCombo->count(), 1);  // the reply's models are not taken over

  ai.SetMode(testkit::FakeAIService::Mode::ErrorStatus);
  testAIConnection(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "连接失败");
  EXPECT_EQ(b.icon, QMessageBox::Warning);
  EXPECT_TRUE(b.text.starts_with("HTTP 401: {")) << b.text;

  ai.SetMode(testkit::FakeAIService::Mode::Normal);
  ai.SetModelsReply("not json");
  testAIConnection(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "连接失败");
  EXPECT_EQ(b.icon, QMessageBox::Critical);

  // Nothing listens there.
  v.systemConfig.aiURLEdit->setText(QString::fromStdString("http://127.0.0.1:1"));
  testAIConnection(v);
  b = boxes.takeOne();
  EXPECT_EQ(b.title, "连接失败");
}
