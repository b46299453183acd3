/*
 * Builds the bet review for one account and lottery type from two tables and sums it up as text.
 * aiLoadBetReviewForMoney reads settled simulated records, which carry a stored profit, and real
 * orders that have a matching stored draw, whose profit evaluateRealOrder works out from that
 * draw. Both kinds become ReviewRow values that go into one list. summarizeReview sorts that list
 * and turns it into the analysis, the summary line and the detail lines.
 */
#include "ai/review.h"

#include <fmt/format.h>

#include <algorithm>

#include "betting/rules.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::ai {

namespace {

// Returns 0 when the normalised issue is not a decimal number, so such rows sort before every
// numbered issue.
std::int64_t issueNumOf(std::string_view issue) {
  auto n = betting::parseDecimalInt(model::normalizeIssue(issue));
  return n ? *n : 0;
}

std::string money(Cents c) { return FormatCents(c); }

// Drops orders whose trimmed, lower-cased bet_env marks a simulation. COALESCE makes a NULL env
// count as real.
constexpr const char* kRealFilter = "LOWER(TRIM(COALESCE(o.bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注')";

}  // namespace

Cents evaluateRealOrder(std::string_view lotteryType, std::string_view code, Cents amount, std::string_view odds,
                        std::string_view openResult) {
  // When the open result cannot be read as three balls, the order counts as a push with 0 profit.
  auto d = betting::threeIntsFromOpenResult(openResult);
  if (!d) return 0;
  auto o = betting::ParseOdds(odds);
  // Odds are in ten-thousandths. Missing odds, or odds not above 10000 (1.0), are replaced by
  // 20000 (2.0).
  betting::OddsE4 used = (o && *o > 10000) ? *o : 20000;
  return betting::simSettleOutcome(lotteryType, code, d->A, d->B, d->C, amount, used).profit;
}

BetReview summarizeReview(std::vector<ReviewRow> rows) {
  BetReview out;
  if (rows.empty()) {
    out.analysis = "无已结算记录。";
    out.summary = "records=0";
    return out;
  }
  // Streaks, drawdown and the thirds below all depend on row order. This sort makes that order
  // fixed, whichever table a row came from.
  std::sort(rows.begin(), rows.end(), [](const ReviewRow& a, const ReviewRow& b) {
    if (a.issueNum != b.issueNum) return a.issueNum < b.issueNum;
    if (a.id != b.id) return a.id < b.id;
    return a.code < b.code;
  });
  const auto n = static_cast<std::int64_t>(rows.size());
  // peak starts at 0, so losses at the very start count toward the drawdown, and dd is never
  // positive. Example: pl +5, −8, +2 gives running 5, −3, −1, peak 5 and dd −8.
  Cents net = 0, turnover = 0, running = 0, peak = 0, dd = 0;
  int wins = 0, losses = 0, pushes = 0, winRun = 0, loseRun = 0, maxWin = 0, maxLose = 0;
  for (const auto& r : rows) {
    net += r.pl;
    turnover += r.amount;
    if (r.pl > 0) {
      ++wins;
      ++winRun;
      loseRun = 0;
    } else if (r.pl < 0) {
      ++losses;
      ++loseRun;
      winRun = 0;
    } else {
      ++pushes;
      winRun = loseRun = 0;
    }
    maxWin = std::max(maxWin, winRun);
    maxLose = std::max(maxLose, loseRun);
    running += r.pl;
    peak = std::max(peak, running);
    dd = std::min(dd, running - peak);
  }
  auto sum = [&](std::int64_t from, std::int64_t to) {
    Cents s = 0;
    for (auto i = from; i < to; ++i) s += rows[static_cast<std::size_t>(i)].pl;
    return s;
  };
  // The late third takes any remainder. Example: with n = 10, t = 3 and u = 6, so the thirds are
  // rows 0–2, 3–5 and 6–9. With n = 1, early and middle are empty and late holds the only row.
  const auto t = n / 3, u = 2 * n / 3;
  const Cents early = sum(0, t), middle = sum(t, u), late = sum(u, n);
  // The trend compares only the late and early thirds; the middle third is not used.
  const char* trend = late > early ? "近期相对好转" : late < early ? "近期相对走弱" : "均衡";
  // Pushes are left out of the win rate. The rate is 0 when every row is a push.
  const double winRate = wins + losses > 0 ? 100.0 * wins / (wins + losses) : 0.0;
  // The mean is over all rows, pushes included; n is at least 1 here.
  const double mean = CentsToDouble(turnover) / static_cast<double>(n);
  out.analysis = fmt::format(
      "总样本={} | 总盈亏={} | 总流水(单项金额和)={} | 均注={:.2f} | 胜={} 负={} 走水≈{} | 胜率(按笔)={:.1f}% | "
      "最大连赢={} 最大连输={} | 累计最大回撤={} | 三期分段净盈亏[早/中/晚]={} / {} / {} | 走势={}",
      n, money(net), money(turnover), mean, wins, losses, pushes, winRate, maxWin, maxLose, money(dd), money(early),
      money(middle), money(late), trend);
  // Only with at least 161 rows do both 80-row windows fit inside the rows.
  if (n >= 161) {
    out.analysis += fmt::format(" | 近{}笔净盈亏={} 其前{}笔净盈亏={}", 80, money(sum(n - 80, n)), 80,
                                money(sum(n - 160, n - 80)));
  }
  out.summary = fmt::format(
      "records={} net_pl={} turnover={} win_rate={:.1f}% max_win_streak={} max_lose_streak={} max_dd={} trend={}", n,
      money(net), money(turnover), winRate, maxWin, maxLose, money(dd), trend);
  // Walks back from the end of the sorted rows, so details run newest first, up to
  // kReviewDetailLines.
  for (auto i = n - 1; i >= 0 && static_cast<int>(out.details.size()) < kReviewDetailLines; --i) {
    const auto& r = rows[static_cast<std::size_t>(i)];
    out.details.push_back(fmt::format("issue={} code={} amount={} pl={} env={} src={}", TrimSpace(r.issue), r.code,
                                      money(r.amount), money(r.pl), TrimSpace(r.env), TrimSpace(r.src)));
  }
  return out;
}

BetReview aiLoadBetReviewForMoney(const Context& ctx, db::DB* db, std::int64_t accountId,
                                  std::string_view lotteryType, int window) {
  // Without a database the texts are empty rather than "records=0".
  if (!db) return {};
  const std::string lt(TrimSpace(lotteryType));
  std::vector<ReviewRow> rows;
  // Settled simulated records, newest first within the window.
  if (auto q = db->Query(ctx,
                         "SELECT id, issue, key_code, amount, profit, bet_mode FROM sim_bet_records "
                         "WHERE account_id = ? AND lottery_type = ? AND TRIM(hit_status) <> '' "
                         "ORDER BY id DESC LIMIT ?",
                         {accountId, lt, static_cast<std::int64_t>(window)});
      q.ok()) {
    // A failed query adds no rows. Each table gives at most `window` rows, so the review can hold
    // up to twice that.
    while (q.value.Next()) {
      auto amount = ParseCents(q.value.Text(3));
      auto profit = ParseCents(q.value.Text(4));
      // A row whose amount or profit text does not parse is skipped.
      if (!amount || !profit) continue;
      ReviewRow r;
      r.id = q.value.Int(0);
      r.issue = q.value.Text(1);
      r.issueNum = issueNumOf(r.issue);
      r.code = ToUpperASCII(TrimSpace(q.value.Text(2)));
      r.amount = *amount;
      r.pl = *profit;
      r.env = "sim";
      r.src = std::string(TrimSpace(q.value.Text(5)));
      // src is bet_mode, and "SIM" when that is blank.
      if (r.src.empty()) r.src = "SIM";
      rows.push_back(std::move(r));
    }
  }
  // Real orders whose draw is stored (one point look-up per order on the draws' issue index).
  const std::string sql = std::string(
                              "SELECT o.id, o.issue, o.key_code, o.amount, o.odds, o.bet_env, "
                              "(SELECT TRIM(d.open_result) FROM lottery_draws d WHERE d.account_id = o.account_id AND "
                              "d.lottery_type = o.lottery_type AND TRIM(d.open_result) <> '' AND "
                              "(TRIM(d.issue) = TRIM(o.issue) OR (TRIM(d.issue) <> '' AND TRIM(o.issue) <> '' AND "
                              "CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM(o.issue) AS INTEGER))) LIMIT 1) AS res "
                              "FROM ai_auto_bet_orders o WHERE o.account_id = ? AND o.lottery_type = ? AND ") +
                          kRealFilter + " AND res IS NOT NULL ORDER BY o.id DESC LIMIT ?";
  // The subquery matches a draw by trimmed issue, or by its integer value, so "0123" matches
  // "123". `res IS NOT NULL` keeps only orders whose draw is stored.
  if (auto q = db->Query(ctx, sql, {accountId, lt, static_cast<std::int64_t>(window)}); q.ok()) {
    while (q.value.Next()) {
      auto amount = ParseCents(q.value.Text(3));
      if (!amount) continue;
      ReviewRow r;
      r.id = q.value.Int(0);
      r.issue = q.value.Text(1);
      r.issueNum = issueNumOf(r.issue);
      r.code = ToUpperASCII(TrimSpace(q.value.Text(2)));
      r.amount = *amount;
      // Column 6 is the matched open result and column 4 the order's odds.
      r.pl = evaluateRealOrder(lt, r.code, r.amount, TrimSpace(q.value.Text(4)), q.value.Text(6));
      r.env = std::string(TrimSpace(q.value.Text(5)));
      if (r.env.empty()) r.env = "real";
      r.src = "real";
      rows.push_back(std::move(r));
    }
  }
  return summarizeReview(std::move(rows));
}

}  // namespace vo28::ai
