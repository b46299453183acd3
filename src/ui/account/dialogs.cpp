#include "ui/account/dialogs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/format.h"
#include "ui/account/vocabulary.h"

namespace vo28::ui::account {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& t) { return t.toStdString(); }
std::string trimmed(std::string_view t) { return std::string(TrimSpace(t)); }

Error noApp() {
  if (QApplication::instance()) return {};
  return Error::New("无法创建对话框: 没有窗口程序实例");
}

// The frame every dialog of this file shares: a column with 12-pixel margins and 8-pixel
// rows, the fields, and a last row with a spacer, the confirm button (default, Enter) and
// "取消" (Escape). `check` runs on confirm: a non-empty answer is shown in a "提示" box owned
// by the dialog and the dialog stays open.
class Frame {
 public:
  Frame(QWidget* owner, std::string_view title, int w, int h) : dlg_(owner) {
    dlg_.setWindowTitle(q(title));
    dlg_.setMinimumSize(w, h);
    col_ = new QVBoxLayout(&dlg_);
    col_->setContentsMargins(12, 12, 12, 12);
    col_->setSpacing(8);
  }
  QDialog* dialog() { return &dlg_; }
  QLabel* label(std::string_view text) {
    auto* l = new QLabel(q(text), &dlg_);
    l->setWordWrap(true);
    col_->addWidget(l);
    return l;
  }
  QLineEdit* edit(std::string_view value, bool password = false) {
    auto* e = new QLineEdit(q(TrimSpace(value)), &dlg_);
    if (password) e->setEchoMode(QLineEdit::Password);
    col_->addWidget(e);
    return e;
  }
  template <size_t N>
  QComboBox* combo(const std::array<std::string_view, N>& items, int index) {
    auto* c = new QComboBox(&dlg_);
    c->setEditable(false);
    for (auto it : items) c->addItem(q(it));
    c->setCurrentIndex(index);
    col_->addWidget(c);
    return c;
  }
  void add(QWidget* w) { col_->addWidget(w); }
  // Builds the button row and runs the dialog; true when confirmed.
  bool run(std::string_view confirm, std::function<std::string()> check) {
    col_->addStretch(1);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    auto* ok = new QPushButton(q(confirm), &dlg_);
    auto* cancel = new QPushButton(QStringLiteral("取消"), &dlg_);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    col_->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, &dlg_, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dlg_, [this, check] {
      std::string msg = check ? check() : std::string();
      if (!msg.empty()) {
        QMessageBox::information(&dlg_, QStringLiteral("提示"), q(msg));
        return;
      }
      dlg_.accept();
    });
    return dlg_.exec() == QDialog::Accepted;
  }

 private:
  QDialog dlg_;
  QVBoxLayout* col_;
};

std::string siteURLLabel() { return "站点网址（填登录页地址，例：" + std::string(kSiteURLExample) + "）"; }

// The handicap of a combo text: trimmed and upper-cased, "A" when blank.
std::string handicapOf(const QString& text) {
  std::string h = ToUpperASCII(TrimSpace(s(text)));
  return h.empty() ? "A" : h;
}

bool isHandicap(std::string_view h) {
  for (auto x : kHandicaps) {
    if (h == x) return true;
  }
  return false;
}

int handicapIndex(std::string_view current) {
  std::string h = ToUpperASCII(TrimSpace(current));
  if (h.empty()) h = "A";
  for (size_t i = 0; i < kHandicaps.size(); ++i) {
    if (h == kHandicaps[i]) return static_cast<int>(i);
  }
  return 0;
}

int lotteryIndex(std::string_view current) { return parseLotteryType(current) == "JND28WEB" ? 0 : 1; }

}  // namespace

AddResult RunAddDialog(QWidget* owner) {
  AddResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, "添加账号", 540, 420);
  f.label("用户名");
  auto* user = f.edit("");
  f.label("密码");
  auto* pass = f.edit("", true);
  f.label(siteURLLabel());
  auto* url = f.edit("");
  f.label("类型");
  auto* type = f.combo(kLotteryTypeComboTexts, 1);
  f.label("盘口");
  auto* pan = f.combo(kHandicaps, 0);
  f.label("投注方式");
  auto* mode = f.combo(kBetModeLabels, BetModeComboIndex(kModeRandomBet));
  f.label("投注环境");
  auto* env = f.combo(kBetEnvLabels, 0);
  model::Account a;
  r.ok = f.run("添加", [&]() -> std::string {
    a = {};
    a.Username = trimmed(s(user->text()));
    a.Password = trimmed(s(pass->text()));
    a.URL = trimmed(s(url->text()));
    a.LotteryType = parseLotteryType(s(type->currentText()));
    a.Pan = handicapOf(pan->currentText());
    a.BetMode = BetModeCodeFromLabel(s(mode->currentText()));
    a.BetEnv = BetEnvCodeFromLabel(s(env->currentText()));
    if (a.Username.empty() || a.Password.empty() || a.URL.empty()) return "用户名、密码、URL 为必填。";
    if (!isHandicap(a.Pan)) return "盘口只能选择 A/B/C/D。";
    return {};
  });
  if (r.ok) r.account = std::move(a);
  return r;
}

TextResult RunPanDialog(QWidget* owner, std::string_view current) {
  TextResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, "选择盘口", 260, 150);
  f.label("盘口");
  auto* pan = f.combo(kHandicaps, handicapIndex(current));
  std::string out;
  r.ok = f.run("确定", [&]() -> std::string {
    out = ToUpperASCII(TrimSpace(s(pan->currentText())));
    if (!isHandicap(out)) return "盘口只能选择 A/B/C/D。";
    return {};
  });
  if (r.ok) r.value = out;
  return r;
}

TextResult RunLotteryTypeDialog(QWidget* owner, std::string_view current) {
  TextResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, "选择类型", 300, 150);
  f.label("类型");
  auto* type = f.combo(kLotteryTypeComboTexts, lotteryIndex(current));
  r.ok = f.run("确定", {});
  if (r.ok) r.value = parseLotteryType(s(type->currentText()));
  return r;
}

namespace {

// A combo of labels whose answer is the code of the chosen label, `fallback` when it has none.
template <std::size_t N>
TextResult runCodeComboDialog(QWidget* owner, const char* title, const std::array<std::string_view, N>& labels,
                              int index, std::string (*codeFromLabel)(std::string_view), std::string_view fallback) {
  TextResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, title, 320, 150);
  f.label(title);
  auto* combo = f.combo(labels, index);
  r.ok = f.run("确定", {});
  if (r.ok) {
    int i = combo->currentIndex();
    std::string code = (i >= 0 && i < static_cast<int>(N)) ? codeFromLabel(labels[static_cast<size_t>(i)])
                                                           : codeFromLabel(s(combo->currentText()));
    r.value = code.empty() ? std::string(fallback) : code;
  }
  return r;
}

}  // namespace

TextResult RunBetModeDialog(QWidget* owner, std::string_view current) {
  return runCodeComboDialog(owner, "投注方式", kBetModeLabels, BetModeComboIndex(current), &BetModeCodeFromLabel,
                            kModeRandomBet);
}

TextResult RunBetEnvDialog(QWidget* owner, std::string_view current) {
  return runCodeComboDialog(owner, "投注环境", kBetEnvLabels, BetEnvComboIndex(current), &BetEnvCodeFromLabel, "real");
}

TextResult RunURLDialog(QWidget* owner, std::string_view current) {
  TextResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, "修改 URL", 620, 240);
  f.label(siteURLLabel());
  auto* url = f.edit(current);
  std::string out;
  r.ok = f.run("确定", [&]() -> std::string {
    out = trimmed(s(url->text()));
    return out.empty() ? "URL 不能为空。" : "";
  });
  if (r.ok) r.value = out;
  return r;
}

TextResult RunProxyDialog(QWidget* owner, std::string_view current) {
  TextResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, "账号代理", 560, 200);
  f.label("代理地址（留空 = 直连）");
  auto* proxy = f.edit(current);
  f.label("支持：socks5://127.0.0.1:1080　socks5://user:pass@1.2.3.4:1080　http://user:pass@1.2.3.4:8080");
  f.label("填 1.2.3.4:1080 时按 socks5 处理。");
  r.ok = f.run("确定", {});
  if (r.ok) r.value = trimmed(s(proxy->text()));
  return r;
}

SessionResult RunBrowserSessionDialog(QWidget* owner, std::string_view cookie, std::string_view ua) {
  SessionResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, "浏览器登录状态（Cookie / UA）", 720, 380);
  f.label("粘贴浏览器 Cookie（含 cf_clearance），或直接粘贴 DevTools 的「Copy as cURL」整段");
  auto* text = new QPlainTextEdit(q(TrimSpace(cookie)), f.dialog());
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text->setMinimumHeight(140);
  f.add(text);
  f.label("User-Agent（粘贴 cURL 会自动填；留空 = 用软件默认 UA）");
  auto* uaEdit = f.edit(ua);
  f.label("获取方法：浏览器打开该站点登录 → F12 → Network → 刷新 → 任一点请求右键「Copy as cURL」→ 粘到上面。留空 = 关闭透传。");
  r.ok = f.run("确定", {});
  if (r.ok) {
    r.cookie = trimmed(s(text->toPlainText()));
    r.ua = trimmed(s(uaEdit->text()));
  }
  return r;
}

TextResult RunTextDialog(QWidget* owner, std::string_view title, std::string_view label, std::string_view current,
                         bool password) {
  TextResult r;
  if ((r.err = noApp())) return r;
  Frame f(owner, title, 420, 150);
  f.label(label);
  auto* e = f.edit(current, password);
  std::string out;
  std::string lbl(label);
  r.ok = f.run("确定", [&]() -> std::string {
    out = trimmed(s(e->text()));
    return out.empty() ? lbl + "不能为空。" : "";
  });
  if (r.ok) r.value = out;
  return r;
}

std::string normalizeRiskNumber(std::string_view text) {
  std::string in = trimmed(text), out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    // Full-width forms are three bytes: EF BC 90..99 (digits), EF BC 8D (minus), EF BC 8E (stop).
    if (i + 2 < in.size() && static_cast<unsigned char>(in[i]) == 0xEF &&
        static_cast<unsigned char>(in[i + 1]) == 0xBC) {
      unsigned char c = static_cast<unsigned char>(in[i + 2]);
      if (c >= 0x90 && c <= 0x99) {
        out.push_back(static_cast<char>('0' + (c - 0x90)));
        i += 3;
        continue;
      }
      if (c == 0x8D || c == 0x8E) {
        out.push_back(c == 0x8D ? '-' : '.');
        i += 3;
        continue;
      }
    }
    out.push_back(in[i++]);
  }
  return trimmed(out);
}

namespace {

// A finite decimal number written in full (no trailing letters, no infinity or NaN).
bool parsesAsNumber(const std::string& t) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && std::isfinite(v) && errno != ERANGE;
}

}  // namespace

RiskPairResult runRiskPairDialog(QWidget* owner, std::string_view title, std::string_view profit,
                                 std::string_view loss) {
  RiskPairResult r;
  if ((r.err = noApp())) return r;
  std::string p, l;
  {
    Frame f(owner, title, 360, 180);
    f.label("止盈（空=不限制）");
    auto* pe = f.edit(profit);
    f.label("止损（空=不限制）");
    auto* le = f.edit(loss);
    if (!f.run("保存", {})) return r;
    p = normalizeRiskNumber(s(pe->text()));
    l = normalizeRiskNumber(s(le->text()));
  }
  const QString t = QStringLiteral("提示");
  if (p.empty() && l.empty()) {
    QMessageBox::information(owner, t, QStringLiteral("请至少填写一个值（止盈或止损）。"));
    return r;
  }
  for (const auto* v : {&p, &l}) {
    if (!v->empty() && !parsesAsNumber(*v)) {
      QMessageBox::information(owner, t, QStringLiteral("止盈止损必须是数字或留空。"));
      return r;
    }
  }
  r.profit = p;
  r.loss = l;
  r.ok = true;
  return r;
}

}  // namespace vo28::ui::account
