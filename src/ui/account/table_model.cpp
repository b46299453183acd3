/*
 * Turns the account Rows into the text and check marks a Qt table view shows, and tells attached
 * views when they change. Value builds each cell from a Row plus the id-keyed Status and RunNotes
 * maps, and the Qt overrides (data, headerData, flags, setData) pass through to Value,
 * ColumnTitle, Checked and SetChecked. Check marks are kept in checkedID_ by account id, not by
 * row, so after Rows is replaced the caller must call PublishRowsReset for views to read
 * everything again. A row or column outside the table gives empty text or false instead of
 * failing.
 */
#include "ui/account/table_model.h"

#include <algorithm>
#include <array>

#include "core/format.h"
#include "ui/account/vocabulary.h"

namespace vo28::ui::account {

namespace {

// Titles in column order: the index is the column number that Value's switch and ColumnTitle use,
// so adding a column means changing this list, that switch and kAccountColumns together.
constexpr std::array<std::string_view, kAccountColumns> kTitles = {
    "☐",    "账号",     "密码",     "URL",          "类型",          "盘口", "投注方式",
    "投注环境", "投注状态", "真实止盈/止损", "模拟止盈/止损", "额度", "未结金额", "状态"};

// The password column only tells whether one is stored; the password itself never leaves the row.
constexpr std::string_view kPasswordMask = "******";

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Any other status, blank or "idle" included, reads "未运行"; for example ("paused", " 余额不足 ") gives
// "已暂停（余额不足）" and ("paused", "") gives "已暂停".
std::string RunStateText(std::string_view status, std::string_view hint) {
  auto s = TrimSpace(status);
  if (s == "running") return "运行中";
  if (s == "paused") {
    auto h = TrimSpace(hint);
    if (h.empty()) return "已暂停";
    return "已暂停（" + std::string(h) + "）";
  }
  return "未运行";
}

// Labels keep first-seen order and each appears once; for example {"password", "token", "cf_bm"}
// gives "需重新输入: 密码、登录会话". An unknown column name is shown as it is.
std::string ReentryText(const std::vector<std::string>& unreadable) {
  if (unreadable.empty()) return {};
  std::vector<std::string_view> labels;
  for (const auto& c : unreadable) {
    std::string_view l = c == "password"         ? "密码"
                         : c == "proxy"          ? "代理"
                         : c == "browser_cookie" ? "浏览器Cookie"
                         : (c == "token" || c == "cf_bm") ? "登录会话"
                                                          : std::string_view(c);
    if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
  }
  std::string out = "需重新输入: ";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) out += "、";
    out += labels[i];
  }
  return out;
}

// Both sides are trimmed first; for example ("10", "  ") gives "盈:10 损:-".
std::string RiskPairText(std::string_view profit, std::string_view loss) {
  auto p = TrimSpace(profit);
  auto l = TrimSpace(loss);
  return "盈:" + std::string(p.empty() ? "-" : p) + " 损:" + std::string(l.empty() ? "-" : l);
}

// Out of range gives an empty title, which headerData turns into an empty header.
std::string_view ColumnTitle(int column) {
  return column >= 0 && column < kAccountColumns ? kTitles[column] : std::string_view{};
}

TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Column 0 falls to the default and gives empty text, because its content is the check state
// served by data.
std::string TableModel::Value(int row, int column) const {
  if (row < 0 || row >= RowCount()) return "";
  const Row& r = Rows[row];
  switch (column) {
    case 1: return r.Username;
    case 2: return r.Password.empty() ? "" : std::string(kPasswordMask);
    case 3: return r.URL;
    case 4: return r.LotteryType;
    case 5: return r.Pan;
    case 6: return BetModeLabel(r.BetMode);
    case 7: return BetEnvLabel(r.BetEnv);
    // The note from RunNotes is added only while BetStatus is exactly "running", so a paused
    // account shows its pause reason alone.
    case 8: {
      std::string text = RunStateText(r.BetStatus, r.BetStatusHint);
      if (r.BetStatus == "running") {
        if (auto it = RunNotes.find(r.ID); it != RunNotes.end() && !it->second.empty()) text += "（" + it->second + "）";
      }
      return text;
    }
    case 9: return RiskPairText(r.StopProfitReal, r.StopLossReal);
    case 10: return RiskPairText(r.StopProfitSim, r.StopLossSim);
    case 11: return r.QuotaAmount;
    case 12: return r.UnsettledAmount;
    // Precedence: unreadable fields first, then a non-empty Status text, then "未连接".
    case 13: {
      // A field that could not be read keeps the account from working until it is entered again.
      if (!r.Unreadable.empty()) return ReentryText(r.Unreadable);
      auto it = Status.find(r.ID);
      if (it != Status.end() && !it->second.empty()) return it->second;
      return "未连接";
    }
    default: return "";
  }
}

// An id with no entry counts as unchecked.
bool TableModel::Checked(int row) const {
  if (row < 0 || row >= RowCount()) return false;
  auto it = checkedID_.find(Rows[row].ID);
  return it != checkedID_.end() && it->second;
}

// Unchecking erases the id, so checkedID_ only holds true entries; ids of removed rows are not
// pruned, so an id that comes back after a reload keeps its mark.
void TableModel::SetChecked(int row, bool checked) {
  if (row < 0 || row >= RowCount()) return;
  if (checked) {
    checkedID_[Rows[row].ID] = true;
  } else {
    checkedID_.erase(Rows[row].ID);
  }
  // Views are told first, then the optional callback runs; with no callback set only the views
  // learn of it.
  PublishRowChanged(row);
  if (OnCheckedChanged) OnCheckedChanged(row);
}

// Nothing changes between begin and end: Rows must already hold the new rows, and views then query
// every cell again.
void TableModel::PublishRowsReset() {
  beginResetModel();
  endResetModel();
}

void TableModel::PublishRowChanged(int row) {
  if (row < 0 || row >= RowCount()) return;
  // The whole row, so the check box and every text cell are repainted.
  emit dataChanged(index(row, 0), index(row, kAccountColumns - 1));
}

void TableModel::PublishColumnChanged(int column) {
  // With no rows there is no valid first or last index, hence the early return.
  if (Rows.empty() || column < 0 || column >= kAccountColumns) return;
  emit dataChanged(index(0, column), index(RowCount() - 1, column));
}

std::vector<int> TableModel::CheckedRows() const {
  std::vector<int> out;
  for (int i = 0; i < RowCount(); ++i) {
    if (Checked(i)) out.push_back(i);
  }
  return out;
}

// A flat table: a valid parent has no children.
int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kAccountColumns; }

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return q(Value(index.row(), index.column()));
  // Only column 0 answers the check-state role; its display text stays empty.
  if (role == Qt::CheckStateRole && index.column() == 0) return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
  return {};
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const {
  // Vertical headers and other roles fall back to the base class.
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  auto t = ColumnTitle(section);
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  auto f = QAbstractTableModel::flags(index);
  // Only column 0 is user-checkable; no cell gets an edit flag, so setData is reached only through
  // that check box.
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  // Anything but a full Qt::Checked, a partial state included, unchecks the row.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

}  // namespace vo28::ui::account
