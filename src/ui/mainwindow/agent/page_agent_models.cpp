// The two table models of the 592 page: saved agent logins and the current login's members.
#include <algorithm>
#include <charconv>

#include <QBrush>
#include <QColor>

#include "ui/mainwindow/agent/agent_page.h"
#include "core/format.h"
#include "follow/helpers.h"
#include "ui/mainwindow/shell/ui_helpers.h"

namespace vo28::ui::mainwindow {

namespace {
// Converts a UTF-8 std::string to a QString for the display role.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Parses the whole trimmed string as a double. For example, "7" and " 7 " give 7, while "7x", ""
// and "abc" all give 0, because a parse error and leftover characters both fall back to 0.
double readNumber(const std::string& s) {
  std::string t = trimmed(s);
  double d = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return 0;
  return d;
}
}  // namespace

// Strict ordering of text cells by their numeric value, with desc flipping the direction. Equal
// values return false both ways, so std::stable_sort keeps their earlier order. Example: "12.5"
// against "3" ascending gives false, and any text that does not parse sorts as 0.
bool numLess(const std::string& a, const std::string& b, bool desc) {
  double x = readNumber(a), y = readNumber(b);
  if (x == y) return false;
  return desc ? x > y : x < y;
}

// --- agent accounts ---

const std::vector<std::pair<const char*, int>>& AgentAccountTableModel::Columns() {
  // Each entry is a header text and a width, and the entry count sets columnCount. Index 0 is the
  // check-box column, whose header comes from checkTitle instead.
  static const std::vector<std::pair<const char*, int>> cols = {
      {"☐", 36},   {"状态", 84},     {"线路", 160},     {"代理账号", 110}, {"密码", 80},
      {"uid", 160}, {"会员数", 70}, {"登录时间", 150}, {"最后同步", 150}, {"同步", 66}};
  return cols;
}

// Maps a row and column to display text. Out-of-range rows, column 0 and unknown columns give
// empty text; the check box of column 0 is served through Checked.
std::string AgentAccountTableModel::Value(int row, int col) const {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return {};
  const auto& a = Rows[row];
  switch (col) {
    case 1:
      // Only a connected account gets a logged-in label, and the bulleted form marks the one whose
      // ID equals CurrentID. data() matches this exact bulleted text to paint it green, so both
      // must change together.
      if (trimmed(a.Status) == "connected") return a.ID == CurrentID ? "● 已登录" : "已登录";
      return "未登录";
    case 2:
      // When lineLabel is set it maps the stored line to the shown text; otherwise the raw value
      // shows.
      return lineLabel ? lineLabel(a.Line) : a.Line;
    case 3:
      return a.Account;
    case 4:
      // The password itself is never shown: a non-blank one shows six asterisks and a blank one
      // shows nothing.
      return trimmed(a.Password).empty() ? "" : "******";
    case 5:
      return a.UID;
    case 6:
      // A zero or negative member count leaves the cell empty.
      return a.MemberCount > 0 ? std::to_string(a.MemberCount) : "";
    case 7:
      return a.LoginAt;
    case 8:
      return a.LastSyncAt;
    case 9:
      return a.AutoSync == 1 ? "自动" : "手动";
    default:
      return {};
  }
}

// Check state is keyed by account ID, not row, so it survives setRows replacing or reordering the
// rows.
bool AgentAccountTableModel::Checked(int row) const {
  return row >= 0 && row < static_cast<int>(Rows.size()) && checkedID.count(Rows[row].ID) > 0;
}

void AgentAccountTableModel::SetChecked(int row, bool on) {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return;
  if (on) {
    checkedID.insert(Rows[row].ID);
  } else {
    checkedID.erase(Rows[row].ID);
  }
}

// An empty reset makes views re-read every cell when state outside Rows has changed, such as what
// lineLabel returns.
void AgentAccountTableModel::resetRows() {
  beginResetModel();
  endResetModel();
}

// Rows and the current account change inside one reset, so no view sees the new rows with the old
// CurrentID.
void AgentAccountTableModel::setRows(std::vector<model::AgentAccount> rows, std::int64_t current) {
  beginResetModel();
  Rows = std::move(rows);
  CurrentID = current;
  endResetModel();
}

int AgentAccountTableModel::rowCount(const QModelIndex&) const { return static_cast<int>(Rows.size()); }
int AgentAccountTableModel::columnCount(const QModelIndex&) const { return static_cast<int>(Columns().size()); }

// The check state is served only for column 0. Display text comes from Value for every column, and
// only the current logged-in account's status gets a colour.
QVariant AgentAccountTableModel::data(const QModelIndex& idx, int role) const {
  if (!idx.isValid()) return {};
  if (role == Qt::CheckStateRole && idx.column() == 0) return Checked(idx.row()) ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) return q(Value(idx.row(), idx.column()));
  if (role == Qt::ForegroundRole && idx.column() == 1) {
    auto v = Value(idx.row(), 1);
    if (v == "● 已登录") return QBrush(QColor(0, 130, 0));
  }
  return {};
}

// Only check-state edits on column 0 are accepted; anything else returns false and changes
// nothing. dataChanged makes the view repaint the box.
bool AgentAccountTableModel::setData(const QModelIndex& idx, const QVariant& v, int role) {
  if (!idx.isValid() || idx.column() != 0 || role != Qt::CheckStateRole) return false;
  SetChecked(idx.row(), v.toInt() == Qt::Checked);
  emit dataChanged(idx, idx);
  return true;
}

// Every cell is selectable, but only column 0 is user-checkable, matching what setData accepts.
Qt::ItemFlags AgentAccountTableModel::flags(const QModelIndex& idx) const {
  auto f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (idx.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

// Vertical headers and other roles fall back to the base class. Section 0 shows checkTitle rather
// than the column table's text.
QVariant AgentAccountTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  if (section == 0) return checkTitle;
  if (section < 0 || section >= static_cast<int>(Columns().size())) return {};
  return QString::fromUtf8(Columns()[section].first);
}

// --- members ---

AgentMemberTableModel::AgentMemberTableModel() {
  // Seeds the per-column titles from Columns, so setTitle can later replace one header without
  // touching the static table.
  for (const auto& c : Columns()) titles.push_back(QString::fromUtf8(c.first));
}

const std::vector<std::pair<const char*, int>>& AgentMemberTableModel::Columns() {
  static const std::vector<std::pair<const char*, int>> cols = {
      {"☐", 36},        {"姓名", 160},     {"账号", 160},     {"绑定账号", 170}, {"MemberId", 150},
      {"额度", 100},     {"可用额度", 110}, {"投注方式", 96},  {"投注比例", 96},  {"状态", 80},
      {"在线", 60},      {"类型", 72},      {"层级", 72},      {"创建时间", 160}};
  return cols;
}

std::string AgentMemberTableModel::Value(int row, int col) const {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return {};
  const auto& m = Rows[row];
  switch (col) {
    case 1:
      return m.LoginName;
    case 2:
      return m.LoginID;
    case 3: {
      // A member with no bound follow account (an id of zero or less) gets a warning label, and
      // data() paints that cell orange.
      if (m.FollowAccountID <= 0) return "⚠ 未绑定（谁都跟）";
      std::string label = AccountLabel ? AccountLabel(m.FollowAccountID) : std::string();
      // Falls back to "#" plus the id, e.g. "#42", when AccountLabel is unset or returns empty
      // text.
      return label.empty() ? "#" + std::to_string(m.FollowAccountID) : label;
    }
    case 4:
      return m.MemberID;
    case 5:
      return m.Credict;
    case 6:
      return m.LeftCredit;
    case 7:
      // Only "reverse" shows as reverse; any other mode, including empty, shows as follow.
      return m.BetMode == "reverse" ? "反投" : "跟投";
    case 8:
      return follow::formatBetRatioPercent(m.BetRatio);
    case 9:
      return m.BetEnabled == 1 ? "开启" : "关闭";
    case 10:
      return m.Online == 1 ? "在线" : "";
    case 11:
      return m.UserType;
    case 12:
      return m.LevelName;
    case 13:
      return m.CreateDate;
    default:
      return {};
  }
}

// Keyed by MemberID, so checks survive the filtering and reordering done in applyFilterSort.
bool AgentMemberTableModel::Checked(int row) const {
  return row >= 0 && row < static_cast<int>(Rows.size()) && checkedID.count(Rows[row].MemberID) > 0;
}

void AgentMemberTableModel::SetChecked(int row, bool on) {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return;
  if (on) {
    checkedID.insert(Rows[row].MemberID);
  } else {
    checkedID.erase(Rows[row].MemberID);
  }
}

// Rebuilds Rows from All in three passes: a keyword filter, a sort by Sort and Desc, then an
// optional reorder through userListOrder. Views see a single reset at the end.
void AgentMemberTableModel::applyFilterSort(const std::string& search) {
  // Only ASCII letters are case-folded, on both the keyword and the searched fields.
  const std::string kw = ToLowerASCII(TrimSpace(search));
  std::vector<model::AgentMember> kept;
  for (const auto& m : All) {
    auto has = [&](const std::string& s) { return ToLowerASCII(s).find(kw) != std::string::npos; };
    // A blank keyword keeps every member. Otherwise the keyword must be a substring of the login
    // id, login name or member id, e.g. "ab" matches "xAbc".
    if (kw.empty() || has(m.LoginID) || has(m.LoginName) || has(m.MemberID)) kept.push_back(m);
  }
  const std::string key = Sort;
  const bool desc = Desc;
  // The credit columns compare numerically through numLess, so "100" sorts after "20". Create date
  // and login id compare as strings, and the follow account compares as a number. An unknown or
  // empty Sort falls back to LoginID.
  std::stable_sort(kept.begin(), kept.end(), [&](const model::AgentMember& a, const model::AgentMember& b) {
    if (key == "credit") return numLess(a.Credict, b.Credict, desc);
    if (key == "left_credit") return numLess(a.LeftCredit, b.LeftCredit, desc);
    auto cmp = [desc](const auto& x, const auto& y) { return desc ? y < x : x < y; };
    if (key == "create_date") return cmp(a.CreateDate, b.CreateDate);
    if (key == "follow_account") return cmp(a.FollowAccountID, b.FollowAccountID);
    return cmp(a.LoginID, b.LoginID);
  });
  // The second pass runs only when a status view, ratio sort or mode sort is non-blank.
  // userListOrder gets the same status and mode labels that Value shows, plus the ratio parsed
  // back from its formatted percent text. It returns indices into kept, and kept is rebuilt in
  // that order.
  if (!trimmed(StatusView).empty() || !trimmed(RatioSort).empty() || !trimmed(ModeSort).empty()) {
    auto order = userListOrder(
        static_cast<int>(kept.size()), trimmed(StatusView), trimmed(RatioSort), trimmed(ModeSort),
        [&](int i) { return kept[i].BetEnabled == 1 ? std::string("开启") : std::string("关闭"); },
        [&](int i) { return kept[i].BetMode == "reverse" ? std::string("反投") : std::string("跟投"); },
        [&](int i) { return parseRatioPercent(follow::formatBetRatioPercent(kept[i].BetRatio)); });
    std::vector<model::AgentMember> ordered;
    for (int i : order) ordered.push_back(kept[i]);
    kept.swap(ordered);
  }
  beginResetModel();
  Rows = std::move(kept);
  endResetModel();
}

// Signals that every cell changed without a reset, so rows and checks stay while text such as
// AccountLabel's output is re-read. An empty table is skipped because no valid index range exists.
void AgentMemberTableModel::repaint() {
  if (Rows.empty()) return;
  emit dataChanged(index(0, 0), index(static_cast<int>(Rows.size()) - 1, columnCount() - 1));
}

// Out-of-range columns are ignored, and an unchanged title emits no signal.
void AgentMemberTableModel::setTitle(int col, const std::string& title) {
  if (col < 0 || col >= static_cast<int>(titles.size())) return;
  QString t = QString::fromStdString(title);
  if (titles[col] == t) return;
  titles[col] = t;
  emit headerDataChanged(Qt::Horizontal, col, col);
}

int AgentMemberTableModel::rowCount(const QModelIndex&) const { return static_cast<int>(Rows.size()); }
int AgentMemberTableModel::columnCount(const QModelIndex&) const { return static_cast<int>(Columns().size()); }

QVariant AgentMemberTableModel::data(const QModelIndex& idx, int role) const {
  if (!idx.isValid()) return {};
  const int c = idx.column();
  if (role == Qt::CheckStateRole && c == 0) return Checked(idx.row()) ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) return q(Value(idx.row(), c));
  if (role == Qt::TextAlignmentRole) {
    // Amount and ratio columns align right; the mode, status and online labels are centred.
    if (c == 5 || c == 6 || c == 8) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (c == 7 || c == 9 || c == 10) return int(Qt::AlignCenter);
  }
  if (role == Qt::ForegroundRole) {
    // The row bounds are checked here directly because this reads Rows itself instead of going
    // through Value.
    if (c == 3 && idx.row() < static_cast<int>(Rows.size()) && Rows[idx.row()].FollowAccountID <= 0) {
      return QBrush(QColor(180, 90, 0));
    }
    // Compares against Value's label text, so a change to those labels must be mirrored here.
    if (c == 7 && Value(idx.row(), 7) == "反投") return QBrush(QColor(180, 0, 0));
    if (c == 9 && Value(idx.row(), 9) == "开启") return QBrush(QColor(0, 130, 0));
  }
  return {};
}

bool AgentMemberTableModel::setData(const QModelIndex& idx, const QVariant& v, int role) {
  if (!idx.isValid() || idx.column() != 0 || role != Qt::CheckStateRole) return false;
  SetChecked(idx.row(), v.toInt() == Qt::Checked);
  emit dataChanged(idx, idx);
  return true;
}

Qt::ItemFlags AgentMemberTableModel::flags(const QModelIndex& idx) const {
  auto f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (idx.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

// Headers come from titles rather than Columns, so changes made through setTitle show up.
QVariant AgentMemberTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  if (section < 0 || section >= static_cast<int>(titles.size())) return {};
  return titles[section];
}

}  // namespace vo28::ui::mainwindow
