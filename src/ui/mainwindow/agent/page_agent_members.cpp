// The member section of the 592 page: the current agent login's members with search, sort and
// views, and the follow configuration of each member (cell edits, batches, the member dialog
// with the bound betting account).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/mainwindow/agent/agent_page.h"
#include "core/format.h"
#include "follow/helpers.h"
#include "ui/editdialogs/edit_dialogs.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

namespace {
// These helpers are local copies of the ones in the dialog file: a QString conversion and trimming
// into an owned string.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string trimmed(std::string_view v) { return std::string(TrimSpace(v)); }

// Indexed by sort-combo position: 0 账号, 1 额度, 2 可用额度, 3 创建时间. Any change here must stay in step
// with the combo items and the reverse mapping in memberSyncSortControls.
const char* kSortKeys[] = {"login_id", "credit", "left_credit", "create_date"};

// Maps a clicked header column to a sort key; an empty result means the column is not sorted by
// key. "follow_account" has no combo entry, so memberSyncSortControls shows position 0 while it is
// active. Columns 7 to 9 are handled separately in onMemberHeaderClick.
std::string sortKeyOfColumn(int col) {
  switch (col) {
    case 2:
      return "login_id";
    case 3:
      return "follow_account";
    case 5:
      return "credit";
    case 6:
      return "left_credit";
    case 13:
      return "create_date";
    default:
      return {};
  }
}

// Forwards left-button presses in the member table to the page.
class PressFilter : public QObject {
 public:
  PressFilter(AgentPage* page, QObject* parent) : QObject(parent), page_(page) {}
  // The press is forwarded and then false is returned, so the table still handles it for selection
  // and double-click activation. The filter sits on the viewport, so positions are in viewport
  // coordinates, which is what rowAt and columnAt expect.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      page_->onMemberTableMouseDown(me->position().toPoint(), me->button());
    }
    return false;
  }

 private:
  AgentPage* page_;
};
}  // namespace

// Besides building and wiring the widgets, this installs the runMemberDialog, runChoice, runNumber
// and runText callables. Cell edits, batches and the member dialog all open their prompts through
// these.
void AgentPage::buildMembers(QSplitter* split) {
  auto* box = new HintWidthBox(split);
  box->setObjectName(QStringLiteral("agentMembersBox"));
  auto* root = new QVBoxLayout(box);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("2  会员列表 · 跟投/反投设置"), box);
  {
    QFont f = title->font();
    f.setPointSize(11);
    f.setBold(true);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: rgb(0, 95, 190);"));
  }
  root->addWidget(title);

  auto* group = new QGroupBox(QStringLiteral("同步与筛选"), box);
  auto* gl = new QVBoxLayout(group);
  gl->setContentsMargins(8, 8, 8, 8);
  gl->setSpacing(6);
  auto* r1 = new QHBoxLayout;
  r1->setContentsMargins(0, 0, 0, 0);
  r1->setSpacing(8);
  auto* syncBtn = new QPushButton(QStringLiteral("同步会员"), group);
  syncBtn->setObjectName(QStringLiteral("agentMemberSync"));
  syncBtn->setMinimumSize(90, 28);
  r1->addWidget(syncBtn);
  auto* sl = new QLabel(QStringLiteral("搜索"), group);
  sl->setMinimumWidth(32);
  r1->addWidget(sl);
  searchEdit = new QLineEdit(group);
  searchEdit->setObjectName(QStringLiteral("agentMemberSearch"));
  searchEdit->setMinimumSize(160, 26);
  r1->addWidget(searchEdit);
  auto* ol = new QLabel(QStringLiteral("排序"), group);
  ol->setMinimumWidth(32);
  r1->addWidget(ol);
  sortCombo = new QComboBox(group);
  sortCombo->setObjectName(QStringLiteral("agentMemberSortCombo"));
  sortCombo->setMinimumSize(110, 26);
  sortCombo->setEditable(false);
  for (const char* t : {"账号", "额度", "可用额度", "创建时间"}) sortCombo->addItem(QString::fromUtf8(t));
  r1->addWidget(sortCombo);
  sortDesc = new QCheckBox(QStringLiteral("降序"), group);
  sortDesc->setObjectName(QStringLiteral("agentMemberSortDesc"));
  r1->addWidget(sortDesc);
  countLabel = new QLabel(QStringLiteral("会员：0 条"), group);
  countLabel->setObjectName(QStringLiteral("agentMemberCount"));
  r1->addWidget(countLabel);
  r1->addStretch(1);
  gl->addLayout(r1);

  auto* r2 = new QHBoxLayout;
  r2->setContentsMargins(0, 0, 0, 0);
  r2->setSpacing(8);
  auto* bl = new QLabel(QStringLiteral("批量："), group);
  bl->setMinimumWidth(40);
  r2->addWidget(bl);
  struct Batch {
    const char* text;
    const char* op;
  };
  // Each op string must match a branch in memberBatch; an op with no matching branch does nothing.
  for (Batch b : {Batch{"跟投", "follow"}, Batch{"反投", "reverse"}, Batch{"比例", "ratio"}, Batch{"开启", "on"},
                  Batch{"关闭", "off"}}) {
    auto* btn = new QPushButton(QString::fromUtf8(b.text), group);
    btn->setObjectName(QStringLiteral("agentMemberBatch_%1").arg(QString::fromUtf8(b.op)));
    btn->setMinimumSize(64, 26);
    std::string op = b.op;
    // The op is copied into the lambda. Using group as the context object ends the connection when
    // the group is destroyed.
    QObject::connect(btn, &QPushButton::clicked, group, [this, op] { memberBatch(op); });
    r2->addWidget(btn);
  }
  for (bool on : {true, false}) {
    auto* btn = new QPushButton(on ? QStringLiteral("全部开启") : QStringLiteral("全部关闭"), group);
    btn->setObjectName(on ? QStringLiteral("agentMemberAllOn") : QStringLiteral("agentMemberAllOff"));
    btn->setMinimumSize(80, 26);
    QObject::connect(btn, &QPushButton::clicked, group, [this, on] { memberSetAll(on); });
    r2->addWidget(btn);
  }
  auto* hint = new QLabel(QStringLiteral("（先勾选会员再点批量；双击任意一行 = 设置跟投方式 / 比例 / 指定投注账号）"), group);
  {
    QFont f = hint->font();
    f.setPointSize(8);
    hint->setFont(f);
  }
  r2->addWidget(hint);
  r2->addStretch(1);
  gl->addLayout(r2);
  root->addWidget(group);

  memberTV = new QTableView(box);
  memberTV->setObjectName(QStringLiteral("agentMemberTV"));
  memberTV->setModel(&memberModel);
  memberTV->setAlternatingRowColors(true);
  memberTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  memberTV->setSelectionMode(QAbstractItemView::ExtendedSelection);
  memberTV->verticalHeader()->setVisible(false);
  memberTV->verticalHeader()->setDefaultSectionSize(22);
  const auto& cols = AgentMemberTableModel::Columns();
  // Each column's initial width comes from the second element of its Columns() entry.
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) memberTV->setColumnWidth(i, cols[i].second);
  root->addWidget(memberTV, 1);
  membersBox_ = box;

  QObject::connect(syncBtn, &QPushButton::clicked, box, [this] { memberSync(); });
  QObject::connect(searchEdit, &QLineEdit::textChanged, box, [this] { memberApplyFilter(); });
  QObject::connect(sortCombo, &QComboBox::currentIndexChanged, box, [this] { memberApplySort(); });
  QObject::connect(sortDesc, &QCheckBox::clicked, box, [this] { memberApplySort(); });
  // Activation opens the member dialog for the table's current row, regardless of which rows are
  // checked.
  QObject::connect(memberTV, &QTableView::activated, box, [this] { memberEditSelected(); });
  QObject::connect(memberTV->horizontalHeader(), &QHeaderView::sectionClicked, box,
                   [this](int col) { onMemberHeaderClick(col); });
  // The filter is parented to memberTV, so it is destroyed together with the table.
  memberTV->viewport()->installEventFilter(new PressFilter(this, memberTV));

  split->addWidget(box);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);

  QWidget* owner = box;
  // A snapshot of memberModel.All and this member's id is captured by value into the hint
  // callback. Binding counts shown in the dialog therefore reflect the list as it was when the
  // dialog opened. Dialogs are parented to env_.owner() when it is set, otherwise to the box.
  runMemberDialog = [this, owner](const model::AgentMember& m) -> std::optional<AgentMemberConfigResult> {
    auto all = memberModel.All;
    std::string id = m.MemberID;
    AgentMemberConfigDialog d(env_.owner ? env_.owner() : owner, m, followChoices(),
                              [all, id](std::int64_t account) { return agent::membersBoundToAccount(all, account, id); });
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return d.result;
  };
  // runChoice and runNumber return nullopt on either an error or a cancel, and callers treat
  // nullopt as "change nothing".
  runChoice = [this, owner](const std::string& caption, const std::vector<std::string>& labels,
                            const std::map<std::string, std::string>& values,
                            const std::string& current) -> std::optional<std::string> {
    auto r = runChoiceDialog(env_.owner ? env_.owner() : owner, q(caption), labels, values, current);
    if (r.err || !r.saved) return std::nullopt;
    return r.value;
  };
  runNumber = [this, owner](const std::string& caption, const std::string& initial) -> std::optional<std::string> {
    auto r = runNumberInputDialog(env_.owner ? env_.owner() : owner, q(caption), initial);
    if (r.err || !r.saved) return std::nullopt;
    return r.value;
  };
  // Cancel yields nullopt, but an empty confirmed text is returned as an empty string, so callers
  // must check for blank input themselves.
  runText = [this, owner](const std::string& caption, const std::string& label,
                          const std::string& initial) -> std::optional<std::string> {
    bool ok = false;
    QString t = QInputDialog::getText(env_.owner ? env_.owner() : owner, q(caption), q(label), QLineEdit::Normal,
                                      q(initial), &ok);
    if (!ok) return std::nullopt;
    return t.toStdString();
  };
}

// When deps_ is absent or listing accounts fails, the choices are built from an empty account list
// instead of failing.
agent::FollowChoices AgentPage::followChoices() {
  if (!deps_) return agent::followAccountChoices({});
  auto list = deps_->Accounts.List(Context::Background());
  if (!list.ok()) return agent::followAccountChoices({});
  return agent::followAccountChoices(list.value);
}

// Each call bumps memberReloadGen_, and a result is applied only if its gen still equals the
// counter. For example, if reloads 5 and 6 are both in flight and 5 finishes last, it is dropped.
// With no agent selected, the model is cleared right away; a failed read only logs and keeps the
// current rows.
void AgentPage::memberReload() {
  if (!deps_) return;
  auto id = currentID();
  const auto gen = ++memberReloadGen_;
  if (id <= 0) {
    memberModel.All.clear();
    memberModel.OwnerID = 0;
    memberModel.applyFilterSort("");
    if (countLabel) countLabel->setText(QStringLiteral("会员：0 条（请先在「代理登录」里选中一个代理账号）"));
    return;
  }
  auto* deps = deps_;
  goTask([this, deps, id, gen](std::stop_token) {
    auto list = deps->AgentMembers.ListByOwner(Context::Background(), id);
    if (!list.ok()) {
      logf("592会员: 读取失败 " + list.err.message());
      return;
    }
    if (!windowExists()) return;
    postUI([this, id, gen, members = std::move(list.value)]() mutable {
      if (gen != memberReloadGen_) return;
      memberModel.All = std::move(members);
      memberModel.OwnerID = id;
      // The label function is rebuilt on every reload, so renamed or removed accounts show up in
      // the table.
      memberModel.AccountLabel = agent::followAccountLabelFunc(followChoices());
      memberApplyFilter();
    });
  });
}

void AgentPage::memberApplyFilter() {
  // Count and headers are updated after filtering because both read the freshly built Rows.
  memberModel.applyFilterSort(searchEdit ? searchEdit->text().toStdString() : std::string());
  memberUpdateCount();
  memberUpdateHeaders();
}

void AgentPage::memberApplySort() {
  int pos = sortCombo ? sortCombo->currentIndex() : 0;
  // Positions outside 1 to 3, including 0 and -1 for an empty combo, fall back to "login_id".
  memberModel.Sort = pos >= 1 && pos <= 3 ? kSortKeys[pos] : "login_id";
  memberModel.Desc = sortDesc && sortDesc->isChecked();
  memberApplyFilter();
}

// This pushes the model's sort state back into the controls. Without the blocker, setCurrentIndex
// would fire memberApplySort, which would overwrite a header-chosen key such as "follow_account"
// with the combo's key. setChecked does not emit clicked, so the checkbox needs no blocker.
void AgentPage::memberSyncSortControls() {
  const std::string& k = memberModel.Sort;
  int pos = k == "credit" ? 1 : k == "left_credit" ? 2 : k == "create_date" ? 3 : 0;
  if (sortCombo && sortCombo->currentIndex() != pos) {
    QSignalBlocker block(sortCombo);
    sortCombo->setCurrentIndex(pos);
  }
  if (sortDesc && sortDesc->isChecked() != memberModel.Desc) sortDesc->setChecked(memberModel.Desc);
}

// Enabled and unbound counts cover all members, not just the filtered rows. For example, 10
// members with 3 shown, 4 enabled and 1 of those unbound produce "会员：10 条（显示 3，已开启 4）" plus the
// warning for 1.
void AgentPage::memberUpdateCount() {
  if (!countLabel) return;
  int on = 0, unbound = 0;
  for (const auto& m : memberModel.All) {
    if (m.BetEnabled != 1) continue;
    ++on;
    if (m.FollowAccountID <= 0) ++unbound;
  }
  std::string text = "会员：" + std::to_string(memberModel.All.size()) + " 条（显示 " +
                     std::to_string(memberModel.Rows.size()) + "，已开启 " + std::to_string(on) + "）";
  if (unbound > 0) text += "  ⚠ " + std::to_string(unbound) + " 个已开启但未绑定账号（所有 592 账号都会跟）";
  countLabel->setText(q(text));
}

void AgentPage::memberUpdateHeaders() {
  auto& m = memberModel;
  // Titles are set by fixed column index, so a model with fewer than 14 columns is left alone.
  if (m.columnCount() < 14) return;
  bool all = !m.Rows.empty();
  // Column 0 shows ☑ only when there is at least one visible row and every visible row is checked.
  for (int i = 0; i < static_cast<int>(m.Rows.size()) && all; ++i) all = m.Checked(i);
  m.setTitle(0, all ? "☑" : "☐");
  for (int col : {2, 3, 5, 6, 13}) {
    std::string t = AgentMemberTableModel::Columns()[col].first;
    if (m.Sort == sortKeyOfColumn(col)) t += m.Desc ? " ▼" : " ▲";
    m.setTitle(col, t);
  }
  auto t = userListHeaderTitles(m.StatusView, m.RatioSort, m.ModeSort);
  m.setTitle(7, t.mode);
  m.setTitle(8, t.ratio);
  m.setTitle(9, t.status);
}

// If every visible row is checked, all are unchecked; otherwise all are checked. An empty table
// stays empty and shows ☐.
void AgentPage::memberToggleAllChecked() {
  auto& m = memberModel;
  bool all = !m.Rows.empty();
  for (int i = 0; i < static_cast<int>(m.Rows.size()) && all; ++i) all = m.Checked(i);
  for (int i = 0; i < static_cast<int>(m.Rows.size()); ++i) m.SetChecked(i, !all);
  m.repaint();
  memberUpdateHeaders();
}

void AgentPage::onMemberHeaderClick(int col) {
  auto& m = memberModel;
  if (col == 0) {
    memberToggleAllChecked();
    return;
  }
  std::string key = sortKeyOfColumn(col);
  if (!key.empty()) {
    // Clicking the active key flips the direction, while a new key always starts ascending.
    if (trimmed(m.Sort) == key) {
      m.Desc = !m.Desc;
    } else {
      m.Sort = key;
      m.Desc = false;
    }
    memberSyncSortControls();
  } else if (col == 7) {
    // Columns 7 to 9 each cycle through three states and back to off: mode "" → follow_first →
    // reverse_first; ratio "" → desc → asc; status "" → on → off.
    m.ModeSort = m.ModeSort == "" ? "follow_first" : m.ModeSort == "follow_first" ? "reverse_first" : "";
  } else if (col == 8) {
    m.RatioSort = m.RatioSort == "" ? "desc" : m.RatioSort == "desc" ? "asc" : "";
  } else if (col == 9) {
    m.StatusView = m.StatusView == "" ? "on" : m.StatusView == "on" ? "off" : "";
  } else {
    // Clicks on other columns change nothing, so there is no log and no refilter.
    return;
  }
  logf("592会员列表: 排序=" + m.Sort + " 降序=" + (m.Desc ? "true" : "false") + " " +
       describeUserListState(m.StatusView, m.RatioSort, m.ModeSort));
  memberApplyFilter();
}

// A single left click on a mode, ratio or status cell edits that value in place. The row is copied
// because the reload that follows replaces Rows.
void AgentPage::onMemberTableMouseDown(const QPoint& p, Qt::MouseButton b) {
  if (b != Qt::LeftButton || !deps_ || !memberTV) return;
  int row = memberTV->rowAt(p.y());
  int col = memberTV->columnAt(p.x());
  if (row < 0 || row >= static_cast<int>(memberModel.Rows.size()) || (col != 7 && col != 8 && col != 9)) return;
  const auto m = memberModel.Rows[row];
  // All three values are collected so the one UpdateBetConfig call can rewrite mode, state and
  // ratio together, with only the clicked field changed. A blank ratio is sent as "1".
  std::string mode = m.BetMode == "reverse" ? "reverse" : "follow";
  std::string ratio = trimmed(m.BetRatio);
  if (ratio.empty()) ratio = "1";
  bool enabled = m.BetEnabled == 1;
  if (col == 7) {
    auto v = runChoice("投注方式", {"跟投", "反投"}, {{"跟投", "follow"}, {"反投", "reverse"}}, mode);
    if (!v) return;
    mode = *v;
  } else if (col == 8) {
    auto v = runNumber("投注比例(%)", ratio);
    if (!v) return;
    // Typed ratios pass through normalizeBetRatioPercent before being stored.
    ratio = follow::normalizeBetRatioPercent(*v);
  } else {
    auto v = runChoice("状态", {"关闭", "开启"}, {{"关闭", "0"}, {"开启", "1"}}, enabled ? "1" : "0");
    if (!v) return;
    enabled = *v == "1";
  }
  // The member's own agent login owns the row.
  if (auto e = deps_->AgentMembers.UpdateBetConfig(Context::Background(), memberModel.OwnerID, m.MemberID, mode,
                                                   enabled, ratio)) {
    messageBox("错误", e.message(), agent::MsgIcon::Error);
    return;
  }
  // After a successful write, the table is reloaded from the store rather than patched in place.
  logf("592会员: " + m.LoginID + " 设为 " + (mode == "reverse" ? "反投" : "跟投") + " 比例=" + ratio +
       " 状态=" + (enabled ? "true" : "false"));
  memberReload();
}

void AgentPage::memberSync() {
  // Syncing needs a session with a non-empty UID. The engine then syncs the current agent's
  // members, and this method does not reload the table itself.
  auto s = engine_->loadSession(Context::Background());
  if (trimmed(s.UID).empty()) {
    messageBox("提示", "请先在「代理登录」表格里选中代理账号并点「登录」（或在该账号里填浏览器 Cookie）。",
               agent::MsgIcon::Info);
    return;
  }
  engine_->syncMembersFor(currentID(), false, s);
}

// Checked rows take precedence. Only when none are checked are the highlighted rows used, sorted
// into display order: highlighting rows 4 then 1 yields row 1's ID first. Out-of-range rows are
// skipped.
std::vector<std::string> AgentPage::memberSelectedIDs() const {
  std::vector<std::string> out;
  if (!memberTV) return out;
  const auto& rows = memberModel.Rows;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (memberModel.Checked(i)) out.push_back(rows[i].MemberID);
  }
  if (!out.empty()) return out;
  auto sel = memberTV->selectionModel() ? memberTV->selectionModel()->selectedRows() : QModelIndexList{};
  std::vector<int> idx;
  for (const auto& i : sel) idx.push_back(i.row());
  std::sort(idx.begin(), idx.end());
  for (int r : idx) {
    if (r >= 0 && r < static_cast<int>(rows.size())) out.push_back(rows[r].MemberID);
  }
  return out;
}

void AgentPage::memberBatch(const std::string& op) {
  if (!deps_) return;
  auto ids = memberSelectedIDs();
  if (ids.empty()) {
    messageBox("提示", "请先在下面表格里勾选要设置的会员（可多选）。", agent::MsgIcon::Info);
    return;
  }
  // Writes go to the agent the table was loaded for, not to whatever agent is currently selected.
  auto owner = memberModel.OwnerID;
  if (owner <= 0) {
    messageBox("提示", "请先在「代理登录」里选中并登录一个代理账号。", agent::MsgIcon::Info);
    return;
  }
  auto ctx = Context::Background();
  Error err;
  if (op == "follow" || op == "reverse") {
    // Follow and reverse pass true along with the mode in a single call for all chosen members.
    err = deps_->AgentMembers.UpdateBetModeEnabled(ctx, owner, ids, op, true);
  } else if (op == "on" || op == "off") {
    err = deps_->AgentMembers.UpdateBetEnabled(ctx, owner, ids, op == "on");
  } else if (op == "ratio") {
    // The prompt starts at "1". Cancelling or entering blank text aborts silently, and the trimmed
    // text is stored as typed, without normalizeBetRatioPercent.
    auto v = runText("批量比例", "比例（%，1 = 1%）", "1");
    if (!v || trimmed(*v).empty()) return;
    err = deps_->AgentMembers.UpdateBetRatio(ctx, owner, ids, trimmed(*v));
  } else {
    return;
  }
  if (err) {
    messageBox("错误", err.message(), agent::MsgIcon::Error);
    return;
  }
  logf("592会员: 批量设置 " + op + " 完成，影响 " + std::to_string(ids.size()) + " 个会员");
  memberReload();
}

// This applies to every member of the loaded agent, including rows hidden by the search filter.
void AgentPage::memberSetAll(bool on) {
  if (!deps_) return;
  if (memberModel.OwnerID <= 0) {
    messageBox("提示", "请先在「代理登录」里选中并登录一个代理账号。", agent::MsgIcon::Info);
    return;
  }
  if (auto e = deps_->AgentMembers.SetEnabledAll(Context::Background(), memberModel.OwnerID, on)) {
    messageBox("错误", e.message(), agent::MsgIcon::Error);
    return;
  }
  logf(on ? "592会员: 已全部开启" : "592会员: 已全部关闭");
  memberReload();
}

void AgentPage::memberEditSelected() {
  if (!deps_ || !memberTV) return;
  // The dialog works on the current row only; checkboxes and multi-selection are ignored here.
  int row = memberTV->currentIndex().row();
  if (row < 0 || row >= static_cast<int>(memberModel.Rows.size())) return;
  const auto m = memberModel.Rows[row];
  auto r = runMemberDialog(m);
  if (!r) return;
  auto ctx = Context::Background();
  const auto owner = memberModel.OwnerID;
  // One call stores the config and the binding together, so a failure leaves the table unchanged
  // and skips both logs and the reload.
  if (auto e = deps_->AgentMembers.UpdateBetConfigAndBinding(ctx, owner, m.MemberID, r->Mode, r->Enabled, r->Ratio,
                                                             r->AccountID)) {
    messageBox("错误", e.message(), agent::MsgIcon::Error);
    return;
  }
  // The binding is logged only when the chosen account differs from the stored one; an id of 0
  // means the member is unbound.
  if (r->AccountID != m.FollowAccountID) {
    if (r->AccountID > 0) {
      logf("592会员: " + trimmed(m.LoginID) + " 指定给账号 #" + std::to_string(r->AccountID) + " 跟投");
    } else {
      logf("592会员: " + trimmed(m.LoginID) + " 取消绑定（未绑定的会员会被所有 592 账号同时跟）");
    }
  }
  logf("592会员: " + m.LoginID + " 设为 " + (r->Mode == "reverse" ? "反投" : "跟投") + " 比例=" + r->Ratio +
       " 状态=" + (r->Enabled ? "true" : "false"));
  memberReload();
}

}  // namespace vo28::ui::mainwindow
