#pragma once
// The member-site report pages (history report, settled today, unsettled) and their date
// ranges. The queries run on a background task through the account's own site client and
// session cookie; the outcome is either rows for the page's model or one message box. Nothing
// here touches a widget.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "core/context.h"
#include "model/account.h"
#include "siterows/betlist.h"
#include "siterows/historyreport.h"

namespace vo28::repo {
class AccountRepository;
}

namespace vo28::records {

// ---- Date ranges (Beijing calendar) ----
struct CivilDate {
  int y = 1970, m = 1, d = 1;
  bool operator==(const CivilDate&) const = default;
  auto operator<=>(const CivilDate&) const = default;
};
std::string dateText(const CivilDate& d);
std::optional<CivilDate> parseDateText(std::string_view text);
CivilDate addDays(const CivilDate& d, int n);
CivilDate mondayOfWeek(const CivilDate& d);
std::pair<CivilDate, CivilDate> firstAndLastOfMonth(const CivilDate& d);
// The quick ranges from today: "本星期", "上星期", "本月", "上月".
std::pair<CivilDate, CivilDate> rangeThisWeek(const CivilDate& today);
std::pair<CivilDate, CivilDate> rangeLastWeek(const CivilDate& today);
std::pair<CivilDate, CivilDate> rangeThisMonth(const CivilDate& today);
std::pair<CivilDate, CivilDate> rangeLastMonth(const CivilDate& today);
struct ClampResult {
  std::string start, end;
  bool changed = false;
};
// No date after today; the end never before the start; texts that are not dates unchanged.
ClampResult clampHistoryReportDatesToToday(std::string_view start, std::string_view end, const CivilDate& today);

// ---- Queries ----
enum class BoxIcon { Info, Error, Warning };
struct ReportBox {
  std::string title, text;
  BoxIcon icon = BoxIcon::Info;
};

struct HistoryOutcome {
  std::optional<ReportBox> box;
  std::vector<siterows::historyreport::Row> rows;  // valid without a box
};
struct BetListOutcome {
  std::optional<ReportBox> box;
  siterows::answerparse::BetListResult result;  // valid without a box
};

// "JND28WEB" for index 1, "JND282" for 2, "" (all) otherwise.
std::string reportLotteryTypeFromComboIndex(int index);

class ReportQueries {
 public:
  using ClientFn = std::function<api::Client(const model::Account&)>;
  using LogFn = std::function<void(const std::string&)>;
  ReportQueries(repo::AccountRepository* accounts, ClientFn client, LogFn log)
      : accounts_(accounts), client_(std::move(client)), log_(std::move(log)) {}

  HistoryOutcome runHistoryReportQuery(const Context& ctx, std::int64_t accountId, std::string_view start,
                                       std::string_view end, int lotteryIndex);
  BetListOutcome runSettledBetQuery(const Context& ctx, std::int64_t accountId, std::int64_t startIndex);
  BetListOutcome runUnsettledBetQuery(const Context& ctx, std::int64_t accountId, std::int64_t startIndex);

 private:
  struct Prepared;
  std::optional<ReportBox> prepare(const Context& ctx, std::int64_t accountId, std::string_view missingCookie,
                                   std::string_view refererPath, Prepared& out);
  void logTransaction(std::string_view name, const std::string& summary, const Result<api::Response>& r);

  repo::AccountRepository* accounts_;
  ClientFn client_;
  LogFn log_;
};

// Settled-today paging: the step learned from the site (100 unless it serves fewer).
struct SettledPaging {
  std::int64_t startIndex = 0, totalCount = 0, pageRows = 0;
  std::int64_t step() const { return pageRows >= 1 && pageRows <= 99 ? pageRows : 100; }
  // Takes an answer: the rows on the page (without the no-data and summary rows); the log
  // line when a new page size was learned.
  std::optional<std::string> takeAnswer(const siterows::answerparse::BetListResult& r, std::int64_t& rowsOnPage);
  std::string pageLabel(std::int64_t rowsOnPage) const;
  bool home();
  bool prev();
  bool next();
  bool last();
};

struct UnsettledPaging {
  static constexpr std::int64_t kStep = 15;
  std::int64_t startIndex = 0, totalCount = 0;
  bool home();
  bool prev();
  bool next();
  bool last();
};

}  // namespace vo28::records
