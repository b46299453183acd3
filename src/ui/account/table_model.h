#pragma once
// The account table: one row per member-site account in display order (newest first). The
// pages' account combos list the same rows in the same order, so a combo index is a row index.
// Connection texts and check marks are kept by account id, so they survive a reload.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>

namespace vo28::ui::account {

struct Row {
  std::int64_t ID = 0;
  std::string Username;
  std::string Password;
  std::string URL;
  std::string LotteryType;  // display label (LotteryTypeLabel)
  std::string Pan;
  std::string BetMode;
  std::string BetEnv;
  std::string BetStatus;      // trimmed; "idle" when blank
  std::string BetStatusHint;  // the stored pause reason while paused
  std::string StopLossReal, StopProfitReal, StopLossSim, StopProfitSim;
  std::string QuotaAmount, UnsettledAmount;
  std::vector<std::string> Unreadable;  // protected fields to enter again (column names)
};

inline constexpr int kAccountColumns = 14;

// "运行中", "已暂停（reason）" or "未运行".
std::string RunStateText(std::string_view status, std::string_view hint);
// "需重新输入: 密码、代理" for the protected fields that could not be read (column names);
// empty when there are none.
std::string ReentryText(const std::vector<std::string>& unreadable);
// "盈:<profit> 损:<loss>" with "-" for a blank value.
std::string RiskPairText(std::string_view profit, std::string_view loss);
std::string_view ColumnTitle(int column);

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TableModel(QObject* parent = nullptr);

  std::vector<Row> Rows;
  std::unordered_map<std::int64_t, std::string> Status;
  // What the run-state cell adds while the account runs (a bet that missed its issue), by id:
  // kept across reloads like Status.
  std::unordered_map<std::int64_t, std::string> RunNotes;
  std::function<void(int row)> OnCheckedChanged;

  int RowCount() const { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int column) const;
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  // Publishes a full reset after Rows and Status were replaced.
  void PublishRowsReset();
  void PublishRowChanged(int row);
  // One change signal for a column over every row (a batch of cell changes).
  void PublishColumnChanged(int column);
  // Indexes of the checked rows, ascending.
  std::vector<int> CheckedRows() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  std::unordered_map<std::int64_t, bool> checkedID_;
};

}  // namespace vo28::ui::account
