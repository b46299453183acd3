// The agent accounts section of the 592 page and the page's side of the agent engine: the
// saved back-office logins, the current one, login, logout, sync, add, edit and delete.
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/mainwindow/agent/agent_page.h"
#include "core/format.h"
#include "ui/account/vocabulary.h"

namespace vo28::ui::mainwindow {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string trimmed(std::string_view v) { return std::string(TrimSpace(v)); }

QPushButton* button(QWidget* parent, const char* text, int w, int h, bool bold) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setFixedSize(w, h);
  if (bold) {
    QFont f = b->font();
    f.setPointSize(10);
    f.setBold(true);
    b->setFont(f);
  }
  return b;
}

QMessageBox::Icon qIcon(agent::MsgIcon i) {
  switch (i) {
    case agent::MsgIcon::Error:
      return QMessageBox::Critical;
    case agent::MsgIcon::Warning:
      return QMessageBox::Warning;
    default:
      return QMessageBox::Information;
  }
}
}  // namespace

AgentPage::AgentPage(AgentPageEnv env, bootstrap::Deps* deps, TimeSource& ts, agent::EngineOptions opts)
    : env_(std::move(env)), deps_(deps) {
  engine_ = std::make_unique<agent::Engine>(*this, deps, ts, std::move(opts));
  accountModel.lineLabel = [](const std::string& url) { return account::PlatformLineLabel(url); };
  showBox = [this](const std::string& title, const std::string& text, agent::MsgIcon icon) {
    QMessageBox box(qIcon(icon), q(title), q(text), QMessageBox::Ok, env_.owner ? env_.owner() : nullptr);
    box.exec();
  };
  ask = [this](const std::string& title, const std::string& text) {
    return QMessageBox::question(env_.owner ? env_.owner() : nullptr, q(title), q(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  runAccountDialog = [this](const model::AgentAccount& a) -> std::optional<model::AgentAccount> {
    AgentAccountDialog d(env_.owner ? env_.owner() : nullptr, a);
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return d.result;
  };
  // The member-side dialogs are set by the member section.
}

AgentPage::~AgentPage() {
  *alive_ = false;
  engine_->shutdown();
  engine_.reset();
}

std::int64_t AgentPage::currentID() { return engine_->currentID(Context::Background()); }

// --- agent::Host ---

bool AgentPage::windowExists() { return env_.windowExists ? env_.windowExists() : true; }
void AgentPage::logLine(const std::string& line) {
  if (env_.log) env_.log(line);
}
bool AgentPage::goTask(std::function<void(std::stop_token)> fn) { return env_.goTask && env_.goTask(std::move(fn)); }
void AgentPage::postUI(std::function<void()> fn) {
  if (!env_.post) return;
  std::weak_ptr<bool> alive = alive_;
  env_.post([alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

void AgentPage::setAgentStatus(const std::string& text, std::optional<std::uint32_t> rgb) {
  if (!statusLabel) return;
  statusLabel->setText(q(text));
  if (rgb) {
    statusLabel->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3);")
                                   .arg((*rgb >> 16) & 0xFF)
                                   .arg((*rgb >> 8) & 0xFF)
                                   .arg(*rgb & 0xFF));
  }
}

void AgentPage::messageBox(const std::string& title, const std::string& text, agent::MsgIcon icon) {
  if (showBox) showBox(title, text, icon);
}

void AgentPage::currentAgentChanged(std::int64_t id) {
  accountModel.CurrentID = id;
  accountModel.resetRows();
}

// --- building ---

void AgentPage::build(QSplitter* split) {
  auto* group = new QGroupBox(
      QStringLiteral("1  代理登录（可保存多个代理账号，选中一行点「登录」切换；登录后自动同步会员）"), split);
  group->setObjectName(QStringLiteral("agentAccountsGroup"));
  auto* gl = new QVBoxLayout(group);
  gl->setContentsMargins(8, 8, 8, 8);
  gl->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* add = button(group, "添\n加", 72, 36, false);
  auto* del = button(group, "删\n除", 72, 36, false);
  auto* login = button(group, "登\n录", 96, 44, true);
  auto* logout = button(group, "退\n出", 96, 44, true);
  auto* sync = button(group, "同步\n会员", 84, 44, false);
  auto* edit = button(group, "编\n辑", 72, 36, false);
  add->setObjectName(QStringLiteral("agentAccountAdd"));
  del->setObjectName(QStringLiteral("agentAccountDelete"));
  login->setObjectName(QStringLiteral("agentAccountLogin"));
  logout->setObjectName(QStringLiteral("agentAccountLogout"));
  sync->setObjectName(QStringLiteral("agentAccountSync"));
  edit->setObjectName(QStringLiteral("agentAccountEdit"));
  for (auto* b : {add, del, login, logout, sync, edit}) row->addWidget(b);
  autoSyncCheck = new QCheckBox(QStringLiteral("自动同步会员"), group);
  row->addWidget(autoSyncCheck);
  statusLabel = new QLabel(QStringLiteral("未登录"), group);
  {
    QFont f = statusLabel->font();
    f.setPointSize(9);
    f.setBold(true);
    statusLabel->setFont(f);
  }
  row->addWidget(statusLabel);
  row->addStretch(1);
  gl->addLayout(row);

  accountTV = new QTableView(group);
  accountTV->setObjectName(QStringLiteral("agentAccountTV"));
  accountTV->setModel(&accountModel);
  accountTV->setMinimumHeight(100);
  accountTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  accountTV->verticalHeader()->setVisible(false);
  const auto& cols = AgentAccountTableModel::Columns();
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) accountTV->setColumnWidth(i, cols[i].second);
  gl->addWidget(accountTV, 1);
  accountsGroup_ = group;

  QObject::connect(add, &QPushButton::clicked, group, [this] { accountAdd(); });
  QObject::connect(del, &QPushButton::clicked, group, [this] { accountDeleteSelected(); });
  QObject::connect(login, &QPushButton::clicked, group, [this] { accountLoginSelected(); });
  QObject::connect(logout, &QPushButton::clicked, group, [this] { accountLogoutSelected(); });
  QObject::connect(sync, &QPushButton::clicked, group, [this] { accountSyncSelected(); });
  QObject::connect(edit, &QPushButton::clicked, group, [this] { accountEditSelected(); });
  QObject::connect(autoSyncCheck, &QCheckBox::clicked, group, [this](bool on) { accountSetAutoSync(on); });
  QObject::connect(accountTV, &QTableView::activated, group, [this] { accountLoginSelected(); });
  QObject::connect(accountTV->selectionModel(), &QItemSelectionModel::currentRowChanged, group,
                   [this] { syncControls(); });
  QObject::connect(accountTV->horizontalHeader(), &QHeaderView::sectionClicked, group,
                   [this](int col) { onAccountHeaderClick(col); });

  split->addWidget(group);
  buildMembers(split);
}

// --- agent accounts ---

int AgentPage::selectedAccountIndex() const {
  const int n = static_cast<int>(accountModel.Rows.size());
  if (accountTV) {
    int r = accountTV->currentIndex().row();
    if (r >= 0 && r < n) return r;
  }
  for (int i = 0; i < n; ++i) {
    if (accountModel.Checked(i)) return i;
  }
  return -1;
}

void AgentPage::accountsReload() {
  if (!deps_) return;
  auto ctx = Context::Background();
  engine_->migrateLegacy(ctx);
  auto list = deps_->AgentAccounts.List(ctx);
  if (!list.ok()) {
    logf("代理账号: 读取失败 " + list.err.message());
    return;
  }
  auto current = engine_->currentID(ctx);
  accountModel.setRows(std::move(list.value), current);
  engine_->setCurrentCopy(current);
  if (accountTV) {
    for (int i = 0; i < static_cast<int>(accountModel.Rows.size()); ++i) {
      if (accountModel.Rows[i].ID == accountModel.CurrentID) {
        accountTV->setCurrentIndex(accountModel.index(i, 1));
        break;
      }
    }
  }
  syncControls();
}

void AgentPage::syncControls() {
  int i = selectedAccountIndex();
  bool want = i >= 0 && accountModel.Rows[i].AutoSync == 1;
  if (autoSyncCheck && autoSyncCheck->isChecked() != want) autoSyncCheck->setChecked(want);
  if (!statusLabel) return;
  if (i < 0) {
    setAgentStatus("未添加代理账号（点「添加」保存线路+账号+密码）", agent::kAmber);
    return;
  }
  const auto& a = accountModel.Rows[i];
  if (trimmed(a.Status) != "connected" || trimmed(a.UID).empty()) {
    setAgentStatus("未登录：" + a.Account + "（选中后点「登录」）", agent::kRed);
  } else {
    setAgentStatus("已登录：" + a.Account + "\u3000uid=" + a.UID + "\u3000" + a.LastSyncAt, agent::kGreen);
  }
}

void AgentPage::accountAdd() {
  if (!deps_) return;
  model::AgentAccount empty;
  empty.AutoSync = 1;
  auto a = runAccountDialog(empty);
  if (!a) return;
  auto ctx = Context::Background();
  auto id = deps_->AgentAccounts.Insert(ctx, *a);
  if (!id.ok()) {
    messageBox("添加失败", id.err.message(), agent::MsgIcon::Error);
    return;
  }
  logf("代理账号: 已添加 " + a->Account + "（线路=" + account::PlatformLineLabel(a->Line) + "）");
  engine_->setCurrent(ctx, id.value);
  accountsReload();
  if (trimmed(a->Password).empty() && trimmed(a->BrowserCookie).empty()) return;
  a->ID = id.value;
  loginByID(id.value, *a);
}

void AgentPage::accountEditSelected() {
  if (!deps_) return;
  int i = selectedAccountIndex();
  if (i < 0) {
    messageBox("提示", "请先在表格里选中一个代理账号。", agent::MsgIcon::Info);
    return;
  }
  auto before = accountModel.Rows[i];
  auto a = runAccountDialog(before);
  if (!a) return;
  a->ID = before.ID;
  if (auto e = deps_->AgentAccounts.Update(Context::Background(), *a)) {
    messageBox("保存失败", e.message(), agent::MsgIcon::Error);
    return;
  }
  if (a->AutoSync != before.AutoSync) {
    logf("代理账号: " + a->Account + " 自动同步会员=" + (a->AutoSync == 1 ? "true" : "false"));
  }
  accountsReload();
}

void AgentPage::accountDeleteSelected() {
  if (!deps_) return;
  int i = selectedAccountIndex();
  if (i < 0) {
    messageBox("提示", "请先在表格里选中一个代理账号。", agent::MsgIcon::Info);
    return;
  }
  auto a = accountModel.Rows[i];
  std::string text = "确定删除代理账号 " + a.Account + "（" + account::PlatformLineLabel(a.Line) + "）？\n已同步的会员记录会保留。";
  if (!ask("删除代理账号", text)) return;
  if (auto e = engine_->deleteAccount(Context::Background(), a.ID)) {
    messageBox("删除失败", e.message(), agent::MsgIcon::Error);
    return;
  }
  logf("代理账号: 已删除 " + a.Account);
  accountsReload();
}

void AgentPage::accountSetAutoSync(bool on) {
  if (!deps_) return;
  int i = selectedAccountIndex();
  if (i < 0) return;
  auto a = accountModel.Rows[i];
  a.AutoSync = on ? 1 : 0;
  if (auto e = deps_->AgentAccounts.Update(Context::Background(), a)) {
    logf("代理账号: 保存自动同步失败 " + e.message());
    return;
  }
  logf("代理账号: " + a.Account + " 自动同步会员=" + (on ? "true" : "false"));
  accountsReload();
}

void AgentPage::accountLogoutSelected() {
  if (!deps_) return;
  int i = selectedAccountIndex();
  if (i < 0) {
    messageBox("提示", "请先在表格里选中一个代理账号。", agent::MsgIcon::Info);
    return;
  }
  auto a = accountModel.Rows[i];
  if (auto e = engine_->logout(Context::Background(), a.ID)) {
    logf("代理退出失败: " + e.message());
    messageBox("错误", e.message(), agent::MsgIcon::Error);
    return;
  }
  logf("代理登录: 已退出 " + a.Account + "（本地会话已清除）");
  accountsReload();
}

void AgentPage::accountSyncSelected() {
  int i = selectedAccountIndex();
  if (i < 0) {
    messageBox("提示", "请先在表格里选中一个代理账号。", agent::MsgIcon::Info);
    return;
  }
  const auto& a = accountModel.Rows[i];
  auto s = agent::Engine::sessionFromJSON(a.SessionJSON);
  if (trimmed(s.UID).empty()) {
    messageBox("提示", "该代理账号还没登录，请先点「登录」。", agent::MsgIcon::Info);
    return;
  }
  engine_->syncMembersFor(a.ID, false, s);
}

void AgentPage::accountLoginSelected() {
  int i = selectedAccountIndex();
  if (i < 0) {
    messageBox("提示", "请先在表格里选中一个代理账号（没有就点「添加」）。", agent::MsgIcon::Info);
    return;
  }
  auto a = accountModel.Rows[i];
  engine_->setCurrent(Context::Background(), a.ID);
  loginByID(a.ID, a);
}

void AgentPage::loginByID(std::int64_t id, const model::AgentAccount& row) {
  if (!deps_) return;
  logf("代理登录: 账号=" + row.Account + " 线路=" + account::PlatformLineLabel(row.Line));
  setAgentStatus("登录中…（正在识别验证码）", agent::kBlue);
  engine_->startLogin(id, row);
}

void AgentPage::onAccountHeaderClick(int col) {
  if (col != 0) return;
  const int n = static_cast<int>(accountModel.Rows.size());
  bool all = n > 0;
  for (int i = 0; i < n && all; ++i) all = accountModel.Checked(i);
  for (int i = 0; i < n; ++i) accountModel.SetChecked(i, !all);
  accountModel.checkTitle = all ? QStringLiteral("☐") : QStringLiteral("☑");
  accountModel.resetRows();
  emit accountModel.headerDataChanged(Qt::Horizontal, 0, 0);
}

}  // namespace vo28::ui::mainwindow
