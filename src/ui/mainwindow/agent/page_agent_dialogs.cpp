// The agent login editor and the member follow dialog of the 592 page.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/mainwindow/agent/agent_page.h"
#include "core/format.h"

namespace vo28::ui::mainwindow {

namespace {
// Conversions between std::string and QString go through QString::fromStdString and toStdString.
// trimmed copies the view that TrimSpace returns into an owned string, so callers can keep the
// result after the source text is gone.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }
std::string trimmed(std::string_view v) { return std::string(TrimSpace(v)); }

// Row captions get a fixed minimum width so the edit boxes line up across rows: 62 px for the
// four-character captions and 90 px for the longer Cookie caption.
QLabel* label(QWidget* parent, const char* text, int minWidth) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setMinimumWidth(minWidth);
  return l;
}
}  // namespace

// result starts as a full copy of the account passed in. save() overwrites only the five fields
// this dialog edits, so every other field of the account passes through unchanged. On cancel,
// result stays equal to the input.
AgentAccountDialog::AgentAccountDialog(QWidget* owner, const model::AgentAccount& a) : QDialog(owner), result(a) {
  setWindowTitle(QStringLiteral("代理账号"));
  setMinimumSize(640, 300);
  setModal(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(8);

  auto* r1 = new QHBoxLayout;
  r1->addWidget(label(this, "代理网址", 62));
  lineEdit = new QLineEdit(q(a.Line), this);
  lineEdit->setMinimumSize(480, 26);
  r1->addWidget(lineEdit, 1);
  root->addLayout(r1);

  auto* r2 = new QHBoxLayout;
  r2->addWidget(label(this, "代理账号", 62));
  accountEdit = new QLineEdit(q(a.Account), this);
  accountEdit->setMinimumSize(180, 26);
  r2->addWidget(accountEdit);
  r2->addWidget(label(this, "代理密码", 62));
  passwordEdit = new QLineEdit(q(a.Password), this);
  // Password echo mode only masks what is shown on screen; save() still reads the plain text.
  passwordEdit->setEchoMode(QLineEdit::Password);
  passwordEdit->setMinimumSize(180, 26);
  r2->addWidget(passwordEdit);
  r2->addStretch(1);
  root->addLayout(r2);

  auto* r3 = new QHBoxLayout;
  r3->addWidget(label(this, "浏览器 Cookie", 90));
  cookieEdit = new QLineEdit(q(a.BrowserCookie), this);
  cookieEdit->setMinimumSize(520, 26);
  r3->addWidget(cookieEdit, 1);
  root->addLayout(r3);

  auto* hint = new QLabel(
      QStringLiteral("（Cookie 可选：站点要求人机校验、软件登录不了时，把浏览器里 /Agent/ 请求的 Cookie 整行粘这里）"), this);
  QFont f = hint->font();
  f.setPointSize(8);
  hint->setFont(f);
  hint->setWordWrap(true);
  root->addWidget(hint);

  autoSyncCheck = new QCheckBox(QStringLiteral("登录后自动同步会员（其后每 5 分钟自动刷新一次）"), this);
  // Only an AutoSync value of exactly 1 shows as checked. Any other stored value shows unchecked,
  // and saving then writes 0.
  autoSyncCheck->setChecked(a.AutoSync == 1);
  root->addWidget(autoSyncCheck);

  auto* r4 = new QHBoxLayout;
  r4->addStretch(1);
  saveBtn = new QPushButton(QStringLiteral("保存"), this);
  saveBtn->setMinimumSize(88, 30);
  // As the default button, Save is triggered by Enter, which runs the validation in save() instead
  // of closing the dialog.
  saveBtn->setDefault(true);
  cancelBtn = new QPushButton(QStringLiteral("取消"), this);
  cancelBtn->setMinimumSize(88, 30);
  r4->addWidget(saveBtn);
  r4->addWidget(cancelBtn);
  root->addLayout(r4);

  // Every rejection in save() reports through this callable, and the dialog stays open after each
  // one.
  notice = [this](const QString& text) { QMessageBox::information(this, QStringLiteral("提示"), text); };
  // Save goes through save(), which calls accept() only after all checks pass. Cancel rejects
  // directly.
  connect(saveBtn, &QPushButton::clicked, this, [this] { save(); });
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Checks run in this order: address present and parseable, account present, then password or
// cookie present. The first check that fails shows its message and returns before result is
// touched.
void AgentAccountDialog::save() {
  std::string line = trimmed(s(lineEdit->text()));
  if (line.empty()) {
    notice(QStringLiteral("请填写代理后台网址（例：https://agent.example.com）。"));
    return;
  }
  if (ToLowerASCII(line).rfind("http", 0) != 0) line = "https://" + line;
  QUrl url(q(line), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    notice(QStringLiteral("代理后台网址格式不正确。"));
    return;
  }
  std::string account = trimmed(s(accountEdit->text()));
  if (account.empty()) {
    notice(QStringLiteral("请填写代理账号。"));
    return;
  }
  // The password is deliberately not trimmed, so leading or trailing spaces count as part of it.
  std::string password = s(passwordEdit->text());
  std::string cookie = trimmed(s(cookieEdit->text()));
  // Either credential is enough, so a cookie can stand in for the password.
  if (password.empty() && cookie.empty()) {
    notice(QStringLiteral("请填写代理密码，或粘贴浏览器 Cookie。"));
    return;
  }
  while (!line.empty() && line.back() == '/') line.pop_back();
  result.Line = line;
  result.Account = account;
  result.Password = password;
  result.BrowserCookie = cookie;
  result.AutoSync = autoSyncCheck->isChecked() ? 1 : 0;
  accept();
}

// The dialog keeps its own copy of the choices, the member id, and the callback. updateHint reuses
// all three each time the account selection changes.
AgentMemberConfigDialog::AgentMemberConfigDialog(QWidget* owner, const model::AgentMember& m,
                                                 const agent::FollowChoices& choices,
                                                 std::function<agent::BoundMembers(std::int64_t)> bound)
    : QDialog(owner), choices_(choices), memberID_(m.MemberID), bound_(std::move(bound)) {
  setWindowTitle(q("592会员设置 · " + m.LoginID));
  setMinimumSize(470, 330);
  setModal(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(8);
  root->addWidget(new QLabel(q("账号：" + m.LoginID + "（" + m.LoginName + "）"), this));
  root->addWidget(new QLabel(QStringLiteral("指定投注账号（用「592会员1托1」时必须绑，否则这个会员没人跟）"), this));
  accountCombo = new QComboBox(this);
  // Combo entries follow choices_.labels. The selected text is later looked up in choices_.values
  // to recover the account id, so labels must match the keys of values exactly.
  for (const auto& l : choices_.labels) accountCombo->addItem(q(l));
  root->addWidget(accountCombo);
  hintLabel = new QLabel(this);
  QFont f = hintLabel->font();
  f.setPointSize(8);
  hintLabel->setFont(f);
  hintLabel->setWordWrap(true);
  root->addWidget(hintLabel);
  root->addWidget(new QLabel(QStringLiteral("跟投方式"), this));
  modeCombo = new QComboBox(this);
  modeCombo->addItem(QStringLiteral("跟投"));
  modeCombo->addItem(QStringLiteral("反投"));
  modeCombo->setEditable(false);
  // Only "reverse" selects 反投. Any other BetMode, including an empty one, shows as 跟投.
  modeCombo->setCurrentIndex(m.BetMode == "reverse" ? 1 : 0);
  root->addWidget(modeCombo);
  root->addWidget(new QLabel(QStringLiteral("比例（%，1 = 1%；跟投按 TA 的金额×比例，反投下相反方向）"), this));
  std::string ratio = trimmed(m.BetRatio);
  // A blank stored ratio is shown as "1", meaning 1%.
  ratioEdit = new QLineEdit(q(ratio.empty() ? "1" : ratio), this);
  root->addWidget(ratioEdit);
  enabledCheck = new QCheckBox(QStringLiteral("开启（参与自动跟投）"), this);
  enabledCheck->setChecked(m.BetEnabled == 1);
  root->addWidget(enabledCheck);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  okBtn = new QPushButton(QStringLiteral("确定"), this);
  okBtn->setDefault(true);
  cancelBtn = new QPushButton(QStringLiteral("取消"), this);
  row->addWidget(okBtn);
  row->addWidget(cancelBtn);
  root->addLayout(row);

  // The bound account when it still exists, else the unbound entry.
  std::string first = agent::kUnboundChoice;
  if (m.FollowAccountID > 0) {
    std::string l = agent::labelOfAccount(choices_.values, m.FollowAccountID);
    if (!l.empty()) first = l;
  }
  // If the chosen label is not among the combo entries, pos stays 0 and the first entry is
  // selected.
  int pos = 0;
  for (int i = 0; i < static_cast<int>(choices_.labels.size()); ++i) {
    if (choices_.labels[i] == first) {
      pos = i;
      break;
    }
  }
  accountCombo->setCurrentIndex(pos);
  // updateHint is called once here because the signal connected next fires only on later changes,
  // not for this initial selection.
  updateHint();
  connect(accountCombo, &QComboBox::currentIndexChanged, this, [this] { updateHint(); });

  // OK copies the widget state into result. A blank ratio becomes "1"; other ratio text is passed
  // on without validation.
  connect(okBtn, &QPushButton::clicked, this, [this] {
    result.Mode = modeCombo->currentText() == QStringLiteral("反投") ? "reverse" : "follow";
    std::string r = trimmed(s(ratioEdit->text()));
    result.Ratio = r.empty() ? "1" : r;
    result.Enabled = enabledCheck->isChecked();
    result.AccountID = 0;
    // AccountID stays 0 when the label is missing from values or when std::stoll throws on its
    // value.
    auto it = choices_.values.find(s(accountCombo->currentText()));
    if (it != choices_.values.end()) {
      try {
        result.AccountID = std::stoll(it->second);
      } catch (...) {
        result.AccountID = 0;
      }
    }
    accept();
  });
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// An unknown label clears the hint, and an id of 0 or less shows the unbound warning. Otherwise
// the callback reports the other members bound to that account; an empty callback gives a
// default-constructed BoundMembers.
void AgentMemberConfigDialog::updateHint() {
  auto it = choices_.values.find(s(accountCombo->currentText()));
  if (it == choices_.values.end()) {
    hintLabel->clear();
    return;
  }
  std::int64_t id = 0;
  try {
    id = std::stoll(it->second);
  } catch (...) {
    id = 0;
  }
  if (id <= 0) {
    hintLabel->setText(QStringLiteral("未绑定：所有开了「592会员」的账号都会跟这个会员"));
    return;
  }
  auto b = bound_ ? bound_(id) : agent::BoundMembers{};
  // For example, a count of 2 shows "该账号还绑了 2 个会员：" followed by b.text.
  if (b.count == 0) {
    hintLabel->setText(QStringLiteral("该账号目前只绑这个会员"));
  } else {
    hintLabel->setText(q("该账号还绑了 " + std::to_string(b.count) + " 个会员：" + b.text + "（1 托 1 只会跟其中一个）"));
  }
}

}  // namespace vo28::ui::mainwindow
