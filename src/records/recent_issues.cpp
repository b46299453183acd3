/*
 * Builds the recent-issues summary in three steps. First it picks one page of the account's
 * distinct issues, highest number first. Then it reads every order of those issues in one query
 * and sums them per issue. Last, it turns each sum into display texts. Simulated records bring
 * their own hit status and profit. Order-log rows are settled here against the stored draw of the
 * same issue, with their own odds when above 1, else odds 2. The label and count helpers work on
 * the rows the loader returned.
 */
#include "records/recent_issues.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "betting/rules.h"
#include "betting/steps.h"
#include "core/format.h"
#include "core/money.h"
#include "db/db.h"
#include "model/issue.h"
#include "records/bet_records.h"

namespace vo28::records {
namespace {

// Running totals of one issue. amtByBall slot 0 holds codes of no ball; slots 1 to 3 hold the B1
// to B3 codes.
struct recentIssueAgg {
  std::string issue;
  Cents amount = 0, profit = 0, winAmt = 0, lossAmt = 0;
  betting::OddsE4 oddsSum = 0;
  int oddsCnt = 0, orders = 0, settled = 0, hit = 0, miss = 0;
  Cents amtByBall[4] = {0, 0, 0, 0};
  std::string firstAt, lastAt, draw;
  std::set<std::string> follows;
};

// Gives the ball of a key code from its prefix after trimming and upper-casing, so "b2…" gives 2
// and any other code gives 0.
int keyCodeBall(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (c.rfind("B1", 0) == 0) return 1;
  if (c.rfind("B2", 0) == 0) return 2;
  if (c.rfind("B3", 0) == 0) return 3;
  return 0;
}

// Zero or negative totals show as a dash.
std::string ballAmount(Cents c) { return c > 0 ? formatBetAmountText(c) : "-"; }

}  // namespace

std::string recentIssueValue(const std::vector<recentIssueRow>& rows, int row, int col) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return "";
  const auto& r = rows[row];
  // Column pointers in table order. Their count must match kRecentIssueColumns, and HitNote sits
  // last although the struct declares it before FirstAt and LastAt.
  const std::string* cols[kRecentIssueColumns] = {
      &r.Issue,  &r.Draw,    &r.Sum,    &r.SizeParity, &r.Source,  &r.Follow, &r.Env,    &r.Amount,
      &r.Orders, &r.Ball1,   &r.Ball2,  &r.Ball3,      &r.MainAmt, &r.Hit,    &r.Miss,   &r.Pending,
      &r.WinAmt, &r.LossAmt, &r.Profit, &r.AvgOdds,    &r.FirstAt, &r.LastAt, &r.HitNote};
  if (col < 0 || col >= kRecentIssueColumns) return "";
  return *cols[col];
}

RecentIssuesResult loadRecentIssueRowsWithSource(db::DB* db, const Context& ctx, std::int64_t accountId,
                                                 std::string_view lotteryType, bool simulated,
                                                 std::string_view sourceLabel, int page) {
  RecentIssuesResult res;
  if (!db) return res;
  // A negative page reads the first page.
  if (page < 0) page = 0;
  const std::string table = simulated ? "sim_bet_records" : "ai_auto_bet_orders";
  const std::string lt = ToUpperASCII(TrimSpace(lotteryType));
  std::vector<std::string> issues;
  {
    // Rows with an empty lottery type count for every type. Issues are ordered by integer value,
    // and page index 1 skips the first 30 with OFFSET 30.
    auto q = db->Query(ctx,
                       "SELECT DISTINCT TRIM(issue) FROM " + table +
                           " WHERE account_id = ? AND (UPPER(TRIM(lottery_type)) = ? OR TRIM(lottery_type) = '') "
                           "AND TRIM(issue) <> '' ORDER BY CAST(TRIM(issue) AS INTEGER) DESC LIMIT ? OFFSET ?",
                       {accountId, lt, std::int64_t(kRecentIssuesPerPage), std::int64_t(page) * kRecentIssuesPerPage});
    if (!q.ok()) return res;
    while (q.value.Next()) issues.push_back(q.value.Text(0));
    // A read error or no issue at all returns an empty result with no log line.
    if (q.value.Err() || issues.empty()) return res;
  }
  std::string in;
  db::Args args{accountId};
  // One placeholder per issue. The args start with the account id, matching the first placeholder
  // of either query.
  for (std::size_t i = 0; i < issues.size(); ++i) {
    in += i ? ", ?" : "?";
    args.push_back(issues[i]);
  }
  std::string sql;
  if (simulated) {
    sql =
        "SELECT issue, key_code, amount, COALESCE(odds, ''), created_at, COALESCE(follow_mode, ''), "
        "COALESCE(hit_status, ''), COALESCE(profit, ''), '' FROM sim_bet_records WHERE account_id = ? AND "
        "TRIM(issue) IN (" +
        in + ")";
  } else {
    // Each order gets one draw: the greatest non-empty open result of the same account, lottery
    // type (case-insensitive) and issue number, or "" when none is stored. Columns 6 and 7 stay
    // empty for this table.
    sql =
        "SELECT o.issue, o.key_code, o.amount, COALESCE(o.odds, ''), o.created_at, COALESCE(o.follow_mode, ''), "
        "'', '', COALESCE((SELECT MAX(TRIM(d.open_result)) FROM lottery_draws d WHERE d.account_id = o.account_id "
        "AND UPPER(TRIM(d.lottery_type)) = UPPER(TRIM(o.lottery_type)) AND "
        "CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM(o.issue) AS INTEGER) AND TRIM(d.issue) <> '' AND "
        "TRIM(d.open_result) <> ''), '') FROM ai_auto_bet_orders o WHERE o.account_id = ? AND TRIM(o.issue) IN (" +
        in + ")";
  }
  auto q = db->Query(ctx, sql, args);
  if (!q.ok()) {
    res.logs.push_back(fmt::format("最近20期: 查询失败 {}", q.err.message()));
    return res;
  }
  std::map<std::string, recentIssueAgg> aggs;
  while (q.value.Next()) {
    const std::string issue(TrimSpace(q.value.Text(0)));
    const std::string code = ToUpperASCII(TrimSpace(q.value.Text(1)));
    const Cents amount = ParseCents(q.value.Text(2)).value_or(0);
    const betting::OddsE4 odds = betting::ParseOdds(q.value.Text(3)).value_or(0);
    const std::string at(TrimSpace(q.value.Text(4)));
    const std::string follow = ToLowerASCII(TrimSpace(q.value.Text(5)));
    // Rows are grouped by normalized issue; the first row's trimmed text is kept for display.
    auto [it, fresh] = aggs.try_emplace(model::normalizeIssue(issue));
    auto& a = it->second;
    if (fresh) a.issue = issue;
    a.amount += amount;
    ++a.orders;
    // Only positive odds enter the average.
    if (odds > 0) {
      a.oddsSum += odds;
      ++a.oddsCnt;
    }
    a.amtByBall[keyCodeBall(code)] += amount;
    if (!follow.empty()) a.follows.insert(follow);
    // Earliest and latest times are found by comparing the trimmed texts as strings.
    if (!at.empty()) {
      if (a.firstAt.empty() || at < a.firstAt) a.firstAt = at;
      if (a.lastAt.empty() || at > a.lastAt) a.lastAt = at;
    }
    // A simulated record counts as settled when its hit status is non-empty. A status containing 中
    // is a hit; any other is a miss. Profit is added only when it parses, and a zero profit goes
    // to the win amount.
    if (simulated) {
      const std::string hit(TrimSpace(q.value.Text(6)));
      if (!hit.empty()) {
        ++a.settled;
        if (hit.find("中") != std::string::npos) {
          ++a.hit;
        } else {
          ++a.miss;
        }
        if (auto p = ParseCents(q.value.Text(7))) {
          a.profit += *p;
          if (*p >= 0) {
            a.winAmt += *p;
          } else {
            a.lossAmt += -*p;
          }
        }
      }
    } else {
      // An order-log row counts as settled only when its draw yields three numbers. The first such
      // draw becomes the issue's draw, and the outcome uses odds 2 when the order's own odds are 1
      // or less.
      const std::string open(TrimSpace(q.value.Text(8)));
      if (auto balls = betting::threeIntsFromOpenResult(open)) {
        if (a.draw.empty()) a.draw = open;
        auto out = betting::simSettleOutcome(lt, code, balls->A, balls->B, balls->C, amount,
                                             odds > 10000 ? odds : betting::OddsE4{20000});
        ++a.settled;
        if (out.won) {
          ++a.hit;
        } else {
          ++a.miss;
        }
        a.profit += out.profit;
        if (out.profit >= 0) {
          a.winAmt += out.profit;
        } else {
          a.lossAmt += -out.profit;
        }
      }
    }
  }
  for (const auto& issue : issues) {
    auto it = aggs.find(model::normalizeIssue(issue));
    if (it == aggs.end()) continue;
    const auto& a = it->second;
    recentIssueRow r;
    r.Issue = a.issue;
    r.Source = std::string(TrimSpace(sourceLabel));
    r.Env = simulated ? "模拟" : "真实";
    // Two or more distinct follow modes show the label of "mixed". No mode gives an empty one, and
    // an empty label shows as a dash.
    std::string fm = a.follows.size() >= 2 ? "mixed" : a.follows.size() == 1 ? *a.follows.begin() : "";
    r.Follow = betting::followModeLabel(fm);
    if (r.Follow.empty()) r.Follow = "-";
    r.Amount = formatBetAmountText(a.amount);
    r.Orders = std::to_string(a.orders);
    r.Ball1 = ballAmount(a.amtByBall[1]);
    r.Ball2 = ballAmount(a.amtByBall[2]);
    r.Ball3 = ballAmount(a.amtByBall[3]);
    r.MainAmt = ballAmount(a.amtByBall[0]);
    r.Hit = std::to_string(a.hit);
    r.Miss = std::to_string(a.miss);
    // Pending is orders minus settled: for example, 5 orders with 3 settled gives "2".
    r.Pending = std::to_string(a.orders - a.settled);
    r.WinAmt = formatSignedProfit(a.winAmt);
    r.LossAmt = "-" + formatBetAmountText(a.lossAmt);
    // Average over rows with odds: for example, 19800 and 20200 give (40000 / 10000) / 2 = 2.000.
    // Without any, the default "-" stays.
    if (a.oddsCnt > 0) r.AvgOdds = fmt::format("{:.3f}", double(a.oddsSum) / 10000.0 / a.oddsCnt);
    r.FirstAt = formatBetTime(a.firstAt);
    r.LastAt = formatBetTime(a.lastAt);
    // A partly settled issue takes the partial note first: for example, 4 orders, 3 settled and 2
    // hits give 部分开奖 中2/挂1. A fully settled issue gives 全中 when all hit and 全挂 when none did.
    if (a.settled > 0) {
      r.Profit = formatSignedProfit(a.profit);
      if (a.settled < a.orders) {
        r.HitNote = fmt::format("部分开奖 中{}/挂{}", a.hit, a.miss);
      } else if (a.hit == a.orders) {
        r.HitNote = "全中";
      } else if (a.hit > 0) {
        r.HitNote = fmt::format("中{}/挂{}", a.hit, a.miss);
      } else {
        r.HitNote = "全挂";
      }
    } else {
      // With no settled order, the profit, note, win and loss columns show pending texts instead
      // of zero sums.
      r.Profit = r.HitNote = "待开奖";
      r.WinAmt = r.LossAmt = "-";
    }
    // Simulated issues never set a draw, so these columns stay empty for them. A sum below 14 is
    // 小, otherwise 大, and an odd sum is 单; for example, 3+5+7 = 15 gives "大 单".
    if (auto balls = betting::threeIntsFromOpenResult(a.draw)) {
      const auto s = balls->A + balls->B + balls->C;
      r.Draw = fmt::format("{}+{}+{}", balls->A, balls->B, balls->C);
      r.Sum = std::to_string(s);
      r.SizeParity = std::string(s < 14 ? "小" : "大") + " " + (s % 2 ? "单" : "双");
    }
    res.rows.push_back(std::move(r));
  }
  // Sorts by issue number, highest first, comparing texts when either number fails to parse. The
  // sort is stable, so equal keys keep the page's order.
  std::stable_sort(res.rows.begin(), res.rows.end(), [](const recentIssueRow& x, const recentIssueRow& y) {
    auto nx = model::issueNumber(x.Issue), ny = model::issueNumber(y.Issue);
    if (nx && ny) return *nx > *ny;
    return x.Issue > y.Issue;
  });
  return res;
}

std::string recentIssueLabelText(const std::vector<recentIssueRow>& rows, int page, bool simulated) {
  Cents amount = 0, profit = 0;
  for (const auto& r : rows) {
    // Totals parse the display texts back into cents, so texts that don't parse, such as 待开奖, add
    // nothing.
    amount += ParseCents(r.Amount).value_or(0);
    profit += ParseCents(r.Profit).value_or(0);
  }
  return fmt::format("第 {} 页 · 本页 {} 期：下注合计 {} · 输赢合计 {}（{}）", page + 1, rows.size(),
                     formatBetAmountText(amount), formatSignedProfit(profit), simulated ? "模拟" : "真实");
}

std::string recentIssuePageText(const std::vector<recentIssueRow>& rows, int page) {
  // Counts the issues shown so far, assuming full earlier pages: for example, page index 2 with 12
  // rows gives 12 + 30 × 2 = 72.
  return fmt::format("已显示 {} 期", rows.size() + std::size_t(kRecentIssuesPerPage) * page);
}

}  // namespace vo28::records
