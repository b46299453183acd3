#pragma once
// The window's side of the records and reports: the bet-records page, the home statistics
// with their window row, the simulated-to-real row, the report pages (history, settled today
// with the recent-issue summary, unsettled). The engines live in src/records; this object
// owns them, implements their host and wires the pages' widgets. UI thread unless noted.

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "records/backfill.h"
#include "records/bet_records.h"
#include "records/bet_stats.h"
#include "records/host.h"
#include "records/recent_issues.h"
#include "records/report_queries.h"
#include "records/sim_records.h"
#include "records/sim_to_real.h"
#include "ui/rowsmodel/text_table_model.h"

namespace vo28::ui::mainwindow {

class mainView;

// The context of one background task of the feature: the window's context, also cancelled
// when the shutdown stops the task.
struct TaskContext {
  TaskContext(const Context& parent, std::stop_token st) : TaskContext(WithCancel(parent), st) {}
  Context ctx;

 private:
  TaskContext(std::pair<Context, CancelFunc> c, std::stop_token st) : ctx(std::move(c.first)) {
    cb_.emplace(st, std::function<void()>(std::move(c.second)));
  }
  std::optional<std::stop_callback<std::function<void()>>> cb_;
};

// The bet-records table: eleven columns of simRecordRow.
class SimRecordModel : public TextTableModel {
 public:
  explicit SimRecordModel(QObject* parent = nullptr) : TextTableModel(11, parent) {}
  std::vector<records::simRecordRow> Rows;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int col) const override;
};

class RecentIssueModel : public TextTableModel {
 public:
  explicit RecentIssueModel(QObject* parent = nullptr) : TextTableModel(records::kRecentIssueColumns, parent) {}
  std::vector<records::recentIssueRow> Rows;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int col) const override { return records::recentIssueValue(Rows, row, col); }
};

class AccountBetStatsModel : public TextTableModel {
 public:
  explicit AccountBetStatsModel(QObject* parent = nullptr) : TextTableModel(8, parent) {}
  std::vector<records::AccountBetStatsRow> Rows;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  std::string Value(int row, int col) const override;
};

class RecordsFeature {
 public:
  explicit RecordsFeature(mainView& v);
  ~RecordsFeature();

  // After the pages are built: models on the tables, handlers on the buttons, the report range.
  void wire();
  // The page switch: the bet-records and report pages load when shown.
  void onPageShown(int index);

  // Any thread.
  void refreshAccountBetStats();
  // UI thread.
  void querySimBetRecords();
  void updateSimRecordDetail();
  void refreshRecentIssueSummaryForSettledAccount();
  void queryHistoryReport();
  void querySettledToday();
  void runSettledQueryFromUI();
  void runUnsettledQueryFromUI();
  void saveStatsDayCut();
  void resetBetStatsEnv(const std::string& env);
  void clearStatsReset();
  void onSimToRealAmountChanged();
  void saveSimToRealAmountOnly();
  void saveSimToRealAutoOnly();
  // A failed write of the simulated-to-real row: logged and shown as the page shows failed saves.
  void simToRealSaveFailed(const Error& e);
  void saveSimToRealSettings();
  void syncSimToRealControls();
  void setReportDateRange(const records::CivilDate& start, const records::CivilDate& end);
  bool historyReportDateStrings(std::string& start, std::string& end);

  // The start of betting for the simulated-to-real switch; the account page sets it. Until
  // then a switched account is left real and not restarted (logged).
  std::function<Error(const model::Account&)> startBettingHook;

  // Engines (null without a database).
  std::unique_ptr<records::SimRecords> sim;
  std::unique_ptr<records::SimToReal> simToReal;
  std::unique_ptr<records::AccountBetStats> stats;
  std::unique_ptr<records::DrawBackfill> backfill;
  std::unique_ptr<records::BetRecordsLoader> betRecords;
  std::unique_ptr<records::ReportQueries> reports;

  SimRecordModel* simRecordModel = nullptr;
  RecentIssueModel* recentIssueMd = nullptr;
  AccountBetStatsModel* accountBetStatsModel = nullptr;

  // Page state.
  std::mutex simRecordQueryMu;
  std::uint64_t simRecordQuerySeq = 0;
  int recentIssuePage = 0;
  records::SettledPaging settled;
  records::UnsettledPaging unsettled;
  std::string reportRangeStartStr, reportRangeEndStr;
  bool simToRealWriting = false, simToRealSynced = false;
  std::unique_ptr<QTimer> simToRealTimer;
  // Loads finished (tests wait on them).
  std::atomic<int> betRecordLoads{0}, recentIssueLoads{0}, reportAnswers{0};

 private:
  std::string selectedLottery(int row) const;
  int comboRow(QComboBox* c) const;
  void reportBox(const records::ReportBox& b);
  std::unique_ptr<records::ReportsHost> host_;
  std::unique_ptr<SimRecordModel> simRecordOwner_;
  std::unique_ptr<RecentIssueModel> recentOwner_;
  std::unique_ptr<AccountBetStatsModel> statsOwner_;
  mainView& v_;
};

}  // namespace vo28::ui::mainwindow
