/*
 * Runs a background pass per account that stores missing lottery draws so that pending simulated
 * bet records can settle. scheduleSimRecordsBackgroundSync gates passes under mu_ using the
 * syncing_ flag and the lastSync_ time, then hands runPass to the host's background runner.
 * runPass clears the flag on exit and runs three steps in order: it fills in the history of
 * unsettled issues from the member site day by day, asks the host for the latest draws, then
 * settles the records through SimRecords and notifies the window. siteBaseOf and
 * recordsRequestOptions build the origin and the request options that both fetch steps share.
 */
#include "records/backfill.h"

#include <fmt/format.h>

#include "api/member_queries.h"
#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "records/sim_records.h"
#include "repo/account.h"
#include "repo/lottery_draw.h"
#include "siterows/lotteryresult.h"

namespace vo28::records {

std::string siteBaseOf(std::string_view url) {
  std::string_view u = TrimSpace(url);
  auto sep = u.find("://");
  // A URL with no "://" or with an empty scheme, such as "://host", has no base.
  if (sep == std::string_view::npos || sep == 0) return "";
  std::string_view scheme = u.substr(0, sep);
  for (char c : scheme) {
    // The scheme may hold only letters, digits, '+', '-' and '.'. Any other character, such as a
    // space, rejects the whole URL.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  }
  std::string_view rest = u.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, end);
  // rfind keeps only the part after the last '@', so userinfo that itself contains '@' is dropped
  // entirely.
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.empty() || host.find_first_of(" \t") != std::string_view::npos) return "";
  return fmt::format("{}://{}", ToLowerASCII(scheme), host);
}

// Referer and Origin are copied as given; the cookie comes from the account's token and CFBM
// value.
api::RequestOptions recordsRequestOptions(const model::Account& acc, std::string_view base, std::string_view referer) {
  api::RequestOptions o;
  o.Cookie = api::CookieHeader(acc.Token, acc.CFBM);
  o.UserAgent = std::string(api::defaultUserAgent);
  o.Referer = std::string(referer);
  o.Origin = std::string(base);
  return o;
}

// The flag and the timestamp are both set under the lock before the launch, so a second call
// within kMinGap, or while a pass runs, returns at once. lastSync_ is stamped at scheduling time,
// not at completion.
void DrawBackfill::scheduleSimRecordsBackgroundSync(std::int64_t accountId, std::string_view lotteryType) {
  {
    std::lock_guard lk(mu_);
    auto now = clock_.SteadyNow();
    // operator[] inserts false for an account not seen before, so a first call always passes this
    // check.
    if (syncing_[accountId]) return;
    auto it = lastSync_.find(accountId);
    if (it != lastSync_.end() && now - it->second < kMinGap) return;
    syncing_[accountId] = true;
    lastSync_[accountId] = now;
  }
  // lotteryType is copied into a string because the view need not outlive this call. The lambda
  // captures this, so the DrawBackfill must outlive the task.
  bool started = host_.runBackground(
      [this, accountId, lt = std::string(lotteryType)](const Context& ctx) { runPass(ctx, accountId, lt); });
  // If the host refuses the task, only the in-flight flag is reset. The timestamp stays, so the
  // next attempt still waits out kMinGap.
  if (!started) {
    std::lock_guard lk(mu_);
    syncing_[accountId] = false;
  }
}

void DrawBackfill::runPass(const Context& ctx, std::int64_t accountId, std::string_view lotteryType) {
  // The guard's destructor resets the flag on every way out of the pass, including an exception
  // from a step, so the account can be scheduled again.
  struct Clear {
    DrawBackfill* b;
    std::int64_t id;
    ~Clear() {
      std::lock_guard lk(b->mu_);
      b->syncing_[id] = false;
    }
  } clear{this, accountId};
  // History comes first so that older pending issues have their draws before settling. The latest
  // draws follow, and settling runs last with both sets stored.
  syncHistoryDrawsForUnsettledIssues(ctx, accountId, lotteryType);
  syncLatestDrawsForSimRecords(ctx, accountId, lotteryType);
  if (sim_) (void)sim_->settleSimBetRecords(ctx, accountId, lotteryType);
  if (host_.windowExists()) host_.simRecordsSynced(accountId);
}

// Returns the normalised issue keys of the stored draws that have a non-blank result. If there is
// no database or the query fails, the set is empty, so the caller sees every pending issue as
// missing.
std::set<std::string> DrawBackfill::drawnIssues(const Context& ctx, std::int64_t accountId,
                                                std::string_view lotteryType) {
  std::set<std::string> out;
  if (!db_) return out;
  auto q = db_->Query(ctx,
                      "SELECT issue FROM lottery_draws WHERE account_id = ? AND lottery_type = ? AND "
                      "TRIM(open_result) <> ''",
                      {accountId, std::string(lotteryType)});
  if (!q.ok()) return out;
  while (q.value.Next()) out.insert(model::normalizeIssue(q.value.Text(0)));
  return out;
}

// Scans the stored draws and compares each normalised issue with key exactly as given, so the
// caller must pass an already normalised key. A blank key, no database or a failed query all give
// false.
bool DrawBackfill::hasDrawByIssueKey(const Context& ctx, std::int64_t accountId, std::string_view lotteryType,
                                     std::string_view key) {
  if (TrimSpace(key).empty() || !db_) return false;
  auto q = db_->Query(ctx,
                      "SELECT issue FROM lottery_draws WHERE account_id = ? AND lottery_type = ? AND "
                      "TRIM(open_result) <> ''",
                      {accountId, std::string(lotteryType)});
  if (!q.ok()) return false;
  while (q.value.Next()) {
    if (model::normalizeIssue(q.value.Text(0)) == key) return true;
  }
  return false;
}

// Collects the distinct issues of records whose hit_status is blank and stops early when none are
// pending or all are already drawn. Before any request it needs a readable account, a non-empty
// site base and a non-blank cookie.
void DrawBackfill::syncHistoryDrawsForUnsettledIssues(const Context& ctx, std::int64_t accountId,
                                                      std::string_view lotteryType) {
  if (!db_ || !accounts_) return;
  std::set<std::string> pending;
  {
    auto q = db_->Query(ctx,
                        "SELECT DISTINCT issue FROM sim_bet_records WHERE account_id = ? AND lottery_type = ? AND "
                        "TRIM(hit_status) = ''",
                        {accountId, std::string(lotteryType)});
    if (!q.ok()) return;
    while (q.value.Next()) {
      auto n = model::normalizeIssue(q.value.Text(0));
      if (!n.empty()) pending.insert(n);
    }
    // A row error abandons the step rather than working from a partial pending set.
    if (q.value.Err()) return;
  }
  if (pending.empty()) return;
  auto drawn = drawnIssues(ctx, accountId, lotteryType);
  // Returns true as soon as one pending issue has no draw in have.
  auto missing = [&](const std::set<std::string>& have) {
    for (const auto& p : pending) {
      if (!have.count(p)) return true;
    }
    return false;
  };
  if (!missing(drawn)) return;
  auto acc = accounts_->GetByID(ctx, accountId);
  if (!acc.ok()) return;
  const std::string base = siteBaseOf(acc.value.URL);
  if (base.empty()) return;
  if (TrimSpace(api::CookieHeader(acc.value.Token, acc.value.CFBM)).empty()) return;
  api::Client client = host_.siteClient(acc.value);
  auto opts = recordsRequestOptions(acc.value, base, base + "/");
  const auto now = clock::Time::FromSys(clock_.WallNow());
  // Walks back over the dates at offsets 0 to 6, each 24 hours of wall time earlier: back=0 is
  // today's date and back=6 is six days earlier. The loop stops early once nothing is missing.
  for (int back = 0; back < 7; ++back) {
    // Cancellation is checked before each request, so a cancelled pass issues no further fetch.
    if (ctx.Done()) return;
    const std::string date = clock::FormatDate(now.Add(-std::chrono::hours(24) * back));
    auto r = api::LotteryResult(client, ctx, base, lotteryType, date, opts);
    // A failed request, an unparsable body or an empty list moves on to the previous day instead
    // of ending the step.
    if (r.err) continue;
    auto rows = siterows::lotteryresult::ParseRowsFromJSON(r.value.body);
    if (rows.err || rows.value.empty()) continue;
    std::vector<repo::LotteryDraw> draws;
    for (const auto& row : rows.value) {
      auto issue = TrimSpace(row.Issue);
      // Rows with a blank issue or the "--" placeholder carry no draw and are skipped.
      if (issue.empty() || issue == "--") continue;
      draws.push_back({std::string(issue), std::string(TrimSpace(row.DBDrawTime)),
                       std::string(TrimSpace(row.DBOpenResult)), std::string(TrimSpace(row.DBDayweek)), row.DBStatus});
    }
    // The upsert result is ignored; the re-read that follows decides whether the loop goes on.
    if (draws_) (void)draws_->UpsertMany(ctx, accountId, lotteryType, date, draws);
    // One read of the stored issues answers for every pending one.
    if (!missing(drawnIssues(ctx, accountId, lotteryType))) return;
  }
}

// Uses the same account, base and cookie checks as the history step, then leaves the fetch and its
// storing to host_.syncLatestDraws. Unlike the history step, it does not need db_.
void DrawBackfill::syncLatestDrawsForSimRecords(const Context& ctx, std::int64_t accountId,
                                                std::string_view lotteryType) {
  if (!accounts_) return;
  auto acc = accounts_->GetByID(ctx, accountId);
  if (!acc.ok()) return;
  const std::string base = siteBaseOf(acc.value.URL);
  if (base.empty()) return;
  if (TrimSpace(api::CookieHeader(acc.value.Token, acc.value.CFBM)).empty()) return;
  api::Client client = host_.siteClient(acc.value);
  host_.syncLatestDraws(ctx, client, base, lotteryType, acc.value, recordsRequestOptions(acc.value, base, base + "/"));
}

}  // namespace vo28::records
