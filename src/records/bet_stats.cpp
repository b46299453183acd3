/*
 * Computes the per-account rows of the statistics page in a background pass: simulated turnover
 * and P/L, real turnover and P/L settled locally from stored draws, the current issue's stake, and
 * the P/L of the last settled issue. refreshAccountBetStats allows one pass at a time, at least
 * kMinGap apart, and hands runPass to the host. runPass copies the account rows, calls
 * computeRows, and publishes only when the rows' signature differs from the last one published.
 * computeRows reads the simulated records and the order log once each, inside the windows given by
 * StatsWindow, looks up their draws, and picks simulated or real figures per account by its stored
 * environment. It also rate-limits its diagnostic log lines and triggers the sim-to-real switch
 * check.
 */
#include "records/bet_stats.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "accounts/answers.h"
#include "betting/rules.h"
#include "betting/steps.h"
#include "core/format.h"
#include "core/json.h"
#include "db/db.h"
#include "model/issue.h"
#include "records/local_odds.h"
#include "records/sim_records.h"
#include "records/sim_to_real.h"
#include "records/stats_window.h"
#include "repo/account.h"
#include "repo/app_setting.h"

namespace vo28::records {
namespace {

// Issues that do not parse count as 0.
std::int64_t issueNo(std::string_view issue) { return model::issueNumber(issue).value_or(0); }

// For example, account 7 with "jnd28web_a" gives "7|JND28WEB", while any other type gives
// "7|JND282".
std::string statsKey(std::int64_t id, std::string_view lt) { return fmt::format("{}|{}", id, normStatsLottery(lt)); }

// A blank environment is not treated as simulated here.
bool isSimEnv(std::string_view env) {
  auto t = TrimSpace(env);
  return !t.empty() && model::betEnvIsSim(t);
}

// The stake of the highest issue: a lower issue is ignored, a higher one starts again.
struct TopIssueSum {
  // Starts at -1 so that the first add, even for issue 0, takes over. For example, adds of
  // (100,5), (101,3), (100,9) and (101,2) leave issue 101 with sum 5.
  std::int64_t issue = -1;
  Cents sum = 0;
  void add(std::int64_t no, Cents amount) {
    if (no < issue) return;
    if (no > issue) {
      issue = no;
      sum = 0;
    }
    sum += amount;
  }
};

struct PLStat {
  std::int64_t issue = 0;
  int count = 0, hits = 0;
  Cents bet = 0, ret = 0, pl = 0;
};

struct RealOrder {
  std::string key;
  std::int64_t issueNo = 0;
  std::string code, lt, odds, open;
  Cents amount = 0;
  std::int64_t accID = 0;
};

// Keeps the rows of the latest issue seen so far: a later issue replaces them, an earlier one
// is dropped.
template <typename Row>
void keepLatestIssue(std::vector<Row>& kept, Row row) {
  // For example, rows for issues 5, 7, 6 and 7 arrive in that order: the 7 clears the 5, the 6 is
  // dropped, and both rows for 7 are kept.
  if (!kept.empty() && kept.front().issueNo < row.issueNo) kept.clear();
  if (kept.empty() || kept.front().issueNo == row.issueNo) kept.push_back(std::move(row));
}

struct SimGroup {  // F: settled records of one account, lottery type and issue number
  std::int64_t issue = 0;
  int rows = 0, hits = 0;
  Cents profit = 0;
};

struct SimCalc {
  std::int64_t accID = 0;
  std::string key, lt, code, amount, odds;
  std::int64_t issueNo = 0;
};

// The 64-bit FNV-1a offset basis and prime, used by the signature hash.
constexpr std::uint64_t kFNVOffset = 1469598103934665603ULL;
constexpr std::uint64_t kFNVPrime = 1099511628211ULL;

void fnv(std::uint64_t& h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= kFNVPrime;
  }
}

// The duration is cut to whole milliseconds before formatting.
std::string durationText(std::chrono::nanoseconds d) {
  return FormatDuration(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

}  // namespace

// Any type containing "JND28WEB" maps to that; every other type, blank included, maps to "JND282".
std::string normStatsLottery(std::string_view lotteryType) {
  return ToUpperASCII(TrimSpace(lotteryType)).find("JND28WEB") != std::string::npos ? "JND28WEB" : "JND282";
}

// FNV-1a over each row's trimmed name, mode and six money figures, with a NUL after each part so
// that "ab"+"c" and "a"+"bc" differ. Row order changes the hash.
std::string statsRowsSignature(const std::vector<AccountBetStatsRow>& rows) {
  std::uint64_t h = kFNVOffset;
  const std::string zero(1, '\0');
  for (const auto& r : rows) {
    fnv(h, TrimSpace(r.Username));
    fnv(h, zero);
    fnv(h, TrimSpace(r.BetMode));
    fnv(h, zero);
    fnv(h, fmt::format("{}|{}|{}|{}|{}|{}", FormatCents(r.RealPL), FormatCents(r.RealTurn), FormatCents(r.SimPL),
                       FormatCents(r.SimTurn), FormatCents(r.CurrentBet), FormatCents(r.LastIssuePL)));
    fnv(h, zero);
  }
  return fmt::format("{:x}", h);
}

// The stored answer must mention "Result" and be valid JSON with a money Result. It is dropped as
// stale when it was queried more than 24 hours before nowUnix; an unparsable QueryAt skips the age
// check. Missing UnResult or accountLimit values read as 0.
std::optional<SiteDayFigures> siteDayProfitOf(std::int64_t nowUnix, const model::Account& acc) {
  auto raw = TrimSpace(acc.QueryResult);
  if (raw.empty() || raw.find("Result") == std::string_view::npos) return std::nullopt;
  if (auto at = parseUTCText(acc.QueryAt)) {
    const std::int64_t queriedUnix = *at - 8 * 3600;  // the query time is Beijing wall time
    if (nowUnix - queriedUnix > 24 * 3600) return std::nullopt;
  }
  auto j = ParseJSONText(raw);
  if (j.is_discarded()) return std::nullopt;
  auto result = ParseCents(TrimSpace(accounts::findValueByKeyEqual(j, "Result")));
  if (!result) return std::nullopt;
  SiteDayFigures f;
  f.Result = *result;
  f.Unsettled = ParseCents(TrimSpace(accounts::findValueByKeyEqual(j, "UnResult"))).value_or(0);
  f.Limit = ParseCents(TrimSpace(accounts::findValueByKeyEqual(j, "accountLimit"))).value_or(0);
  return f;
}

// window_ owns the StatsWindow that supplies the two window starts.
AccountBetStats::AccountBetStats(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings,
                                 SimToReal* switcher, ReportsHost& host, TimeSource& clock)
    : db_(db),
      accounts_(accounts),
      settings_(settings),
      switcher_(switcher),
      host_(host),
      clock_(clock),
      window_(std::make_unique<StatsWindow>(settings)) {}

AccountBetStats::~AccountBetStats() = default;

bool AccountBetStats::passInFlight() {
  std::lock_guard lk(refreshMu_);
  return inFly_;
}

// Both inFly_ and lastRefresh_ are set under the lock before the launch. A refused launch only
// clears inFly_, so the gap still applies.
void AccountBetStats::refreshAccountBetStats() {
  if (!db_) return;
  {
    std::lock_guard lk(refreshMu_);
    auto now = clock_.SteadyNow();
    if (inFly_ || (lastRefresh_ && now - *lastRefresh_ < kMinGap)) return;
    inFly_ = true;
    lastRefresh_ = now;
  }
  bool started = host_.runBackground([this](const Context& ctx) { runPass(ctx); });
  if (!started) {
    std::lock_guard lk(refreshMu_);
    inFly_ = false;
  }
}

// EndPass clears inFly_ on every return, including the early ones and the catch path, and logs the
// pass when it took kMinGap or longer.
void AccountBetStats::runPass(const Context& ctx) {
  const auto start = clock_.SteadyNow();
  struct EndPass {
    AccountBetStats* s;
    SteadyTime start;
    ~EndPass() {
      {
        std::lock_guard lk(s->refreshMu_);
        s->inFly_ = false;
      }
      auto took = s->clock_.SteadyNow() - start;
      if (took >= kMinGap) {
        s->host_.logf(fmt::format("性能: 数据统计刷新 耗时 {}（阈值 {}，可能造成卡顿）", durationText(took),
                                  durationText(kMinGap)));
      }
    }
  } end{this, start};
  // A std::exception from any step is logged and swallowed; nothing is published in that case.
  try {
    auto copy = host_.copyAccountRows(ctx);
    // With no copy, nothing is published and the last signature stays as it was.
    if (!copy) return;
    // An empty account list publishes no rows and clears the signature, so the next non-empty
    // result is always published.
    if (copy->empty()) {
      {
        std::lock_guard lk(refreshMu_);
        lastSig_.clear();
      }
      host_.publishStatsRows({});
      return;
    }
    const auto nowUnix = std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch()).count();
    auto rows = computeRows(ctx, *copy, nowUnix);
    auto sig = statsRowsSignature(rows);
    {
      std::lock_guard lk(refreshMu_);
      // Identical rows are not published again.
      if (sig == lastSig_) return;
      lastSig_ = sig;
    }
    host_.publishStatsRows(std::move(rows));
  } catch (const std::exception& e) {
    host_.logf(fmt::format("数据统计刷新 panic，已恢复: {}", e.what()));
  }
}

std::vector<AccountBetStatsRow> AccountBetStats::computeRows(const Context& ctx,
                                                             const std::vector<StatsAccount>& accounts,
                                                             std::int64_t nowUnix) {
  // The window starts are compared as text against created_at in the two range reads.
  const std::string realStart = window_->statsWindowStart(ctx, nowUnix, "real");
  const std::string simStart = window_->statsWindowStart(ctx, nowUnix, "sim");
  std::set<std::int64_t> ids;
  for (const auto& a : accounts) ids.insert(a.ID);

  // Local odds of an account, lottery type and plane, loaded once per pass.
  LocalOdds odds(ctx, accounts_, settings_);

  // A and the simulated reads E, F, G, I: one range read of the simulated window.
  std::map<std::string, std::pair<Cents, Cents>> simByKey;  // turnover, P/L
  std::map<std::int64_t, std::pair<Cents, Cents>> simByAcc;
  std::map<std::string, TopIssueSum> simStakeByKey;
  std::map<std::int64_t, TopIssueSum> simStakeByAcc;
  std::map<std::string, SimGroup> simLastByKey;                         // F per key (highest issue)
  std::map<std::int64_t, std::pair<std::int64_t, Cents>> simLastByAcc;  // F per account
  // The settled records of each key's latest settled issue (the only ones settled again below).
  std::map<std::string, std::vector<SimCalc>> settledSim;
  std::int64_t simCount = 0;
  Cents simSum = 0;
  bool simOK = false;
  {
    // Reads every account's records created since the simulated window start, and uses this one
    // read for the counts, the stakes, the last-issue groups and the records settled again.
    auto q = db_->Query(ctx,
                        "SELECT account_id, TRIM(COALESCE(lottery_type, '')), TRIM(issue), key_code, amount, "
                        "COALESCE(odds, ''), profit, TRIM(COALESCE(hit_status, '')), status "
                        "FROM sim_bet_records WHERE created_at >= ?",
                        {simStart});
    if (!q.ok()) {
      // One read serves the totals, the current stake and the last issue: each figure that
      // stays 0 says so in its own line.
      host_.logf(fmt::format("数据统计: 读取 sim_bet_records 汇总失败: {}", q.err.message()));
      host_.logf(fmt::format("数据统计: 读取模拟本局下注失败: {}", q.err.message()));
      host_.logf(fmt::format("数据统计: 读取模拟上局输赢失败: {}", q.err.message()));
    } else {
      simOK = true;
      auto& r = q.value;
      // F: groups by account, lottery type and issue number before the highest is kept.
      std::map<std::tuple<std::int64_t, std::string, std::int64_t>, SimGroup> groups;
      while (r.Next()) {
        const std::int64_t acc = r.Int(0);
        const std::string lt = r.Text(1), issue = r.Text(2), amountText = r.Text(4), hit = r.Text(7);
        const Cents amount = ParseCents(amountText).value_or(0);
        const Cents profit = ParseCents(r.Text(6)).value_or(0);
        ++simCount;
        simSum += amount;
        const std::string key = statsKey(acc, lt);
        const std::int64_t no = issueNo(issue);
        // Turnover and P/L count only the pass's accounts and rows whose status is exactly "模拟投注".
        // Every row still counts toward the window line's totals.
        if (ids.count(acc) && r.Text(8) == "模拟投注") {
          auto& k = simByKey[key];
          k.first += amount;
          k.second += profit;
          auto& a = simByAcc[acc];
          a.first += amount;
          a.second += profit;
        }
        // Unsettled records feed the current stake, while settled ones feed the last-issue groups
        // and the records settled again.
        if (hit.empty()) {
          simStakeByKey[key].add(no, amount);
          simStakeByAcc[acc].add(no, amount);
          continue;
        }
        auto& g = groups[{acc, lt, no}];
        g.issue = no;
        ++g.rows;
        // Both "中" and "回本" count as hits.
        if (hit == "中" || hit == "回本") ++g.hits;
        g.profit += profit;
        keepLatestIssue(settledSim[key], SimCalc{acc, key, lt, r.Text(3), amountText, r.Text(5), no});
      }
      if (r.Err()) host_.logf(fmt::format("数据统计: sim_bet_records 行错误: {}", r.Err().message()));
      // Several lottery types can share one key, because every non-"JND28WEB" type folds into
      // "JND282". Groups at the key's highest issue are therefore summed, and a higher issue
      // replaces them.
      for (const auto& [k, g] : groups) {
        const std::string key = statsKey(std::get<0>(k), std::get<1>(k));
        auto it = simLastByKey.find(key);
        if (it == simLastByKey.end() || g.issue > it->second.issue) {
          simLastByKey[key] = g;
        } else if (g.issue == it->second.issue) {
          it->second.rows += g.rows;
          it->second.hits += g.hits;
          it->second.profit += g.profit;
        }
        // Per account the group with the highest issue wins. Ties keep the first one in map order,
        // since the comparison is strict.
        auto& acc = simLastByAcc.try_emplace(std::get<0>(k), -1, 0).first->second;
        if (g.issue > acc.first) acc = {g.issue, g.profit};
      }
    }
  }

  // G: the settled records of each key's latest issue, recomputed against their draws, which
  // are looked up by issue number (one point lookup per account, lottery type and issue).
  std::map<std::string, PLStat> simRecalc;
  if (simOK) {
    std::map<std::tuple<std::int64_t, std::string, std::int64_t>, std::string> draws;
    for (const auto& [settledKey, kept] : settledSim) {
      for (const auto& s : kept) {
        // Records whose issue did not parse are never settled again.
        if (s.issueNo == 0) continue;
        auto dk = std::tuple{s.accID, ToUpperASCII(s.lt), s.issueNo};
        // Draws are cached per account, type and issue, so repeated records cost one query. A
        // failed query caches "", so it is not retried in this pass and its records are skipped.
        if (!draws.count(dk)) {
          auto q = db_->Query(ctx,
                              "SELECT COALESCE(MAX(TRIM(open_result)), '') FROM lottery_draws WHERE account_id = ? AND "
                              "UPPER(TRIM(lottery_type)) = ? AND CAST(TRIM(issue) AS INTEGER) = ? AND "
                              "TRIM(open_result) <> ''",
                              {s.accID, std::get<1>(dk), s.issueNo});
          std::string open;
          if (!q.ok()) {
            host_.logf(fmt::format("数据统计: 读取模拟注单结算明细失败: {}", q.err.message()));
          } else if (q.value.Next()) {
            open = q.value.Text(0);
          }
          draws[dk] = open;
        }
        auto balls = betting::threeIntsFromOpenResult(draws[dk]);
        if (!balls) continue;
        auto out = betting::simSettleOutcome(s.lt, s.code, balls->A, balls->B, balls->C,
                                             ParseCents(s.amount).value_or(0), betting::ParseOdds(s.odds).value_or(0));
        auto& st = simRecalc[s.key];
        st.issue = s.issueNo;
        st.pl += out.profit;
        ++st.count;
        if (out.won) ++st.hits;
      }
    }
    // lastPLDiagSimIssue_ lives across passes under diagMu_, so each key logs once per new last
    // issue. The line sets the recomputed net against the stored profit sum.
    for (const auto& [key, f] : simLastByKey) {
      bool changed;
      {
        std::lock_guard lk(diagMu_);
        auto& last = lastPLDiagSimIssue_[key];
        changed = last != f.issue;
        last = f.issue;
      }
      if (!changed) continue;
      const PLStat g = simRecalc.count(key) ? simRecalc[key] : PLStat{};
      host_.logf(fmt::format("数据统计: 模拟上局 {} 期号={} 注数={} 命中={} 现算净={} profit字段合计={}", key, f.issue,
                             g.count, g.hits, FormatCents(g.pl), FormatCents(f.profit)));
    }
  }

  // B, C, D and H: one range read of the order log's window, then the draws of those orders:
  // per account and lottery type one range read over their issue numbers on the numeric draw
  // index (the largest non-blank result of an issue number).
  std::map<std::string, Cents> realTurn, realPL, realLastPL;
  std::map<std::string, TopIssueSum> realStake;
  // The drawn orders of each key's latest drawn issue, settled again below; the older ones are
  // not kept, so a pass late in the day holds a few orders per account, not the day's.
  std::map<std::string, std::vector<RealOrder>> latestOrders;
  std::int64_t realCount = 0;
  Cents realSum = 0;
  struct Read {
    std::int64_t acc = 0, no = 0;
    std::string lt, code, amount, odds;
  };
  std::vector<Read> realRows;
  {
    auto q = db_->Query(ctx,
                        "SELECT account_id, TRIM(lottery_type), TRIM(issue), TRIM(key_code), amount, "
                        "TRIM(COALESCE(odds, '')), COALESCE(bet_env, '') FROM ai_auto_bet_orders "
                        "WHERE created_at >= ?",
                        {realStart});
    if (!q.ok()) {
      // The turnover and the current stake both come from this read.
      host_.logf(fmt::format("数据统计: 读取 ai_auto_bet_orders 流水失败: {}", q.err.message()));
      host_.logf(fmt::format("数据统计: 读取本局下注失败: {}", q.err.message()));
    } else {
      auto& r = q.value;
      while (r.Next()) {
        Read o{r.Int(0), 0, r.Text(1), r.Text(3), r.Text(4), r.Text(5)};
        ++realCount;
        realSum += ParseCents(o.amount).value_or(0);
        // Simulated orders count toward the window line's totals only, not toward any real figure.
        if (isSimEnv(r.Text(6))) continue;
        const std::string issue = r.Text(2);
        // Only all-digit issues get a number. The others stay 0, never match a draw, and count as
        // current stake.
        const bool digits = !issue.empty() && issue.find_first_not_of("0123456789") == std::string::npos;
        o.no = digits ? issueNo(issue) : 0;
        realRows.push_back(std::move(o));
      }
      if (r.Err()) host_.logf(fmt::format("数据统计: AI 注行错误: {}", r.Err().message()));
    }
  }
  // Each account and uppercased type gets the smallest and largest numeric issue of its orders,
  // which bounds one draw query.
  std::map<std::pair<std::int64_t, std::string>, std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& o : realRows) {
    if (o.no <= 0) continue;
    auto [it, fresh] = ranges.try_emplace({o.acc, ToUpperASCII(o.lt)}, o.no, o.no);
    if (!fresh) {
      it->second.first = std::min(it->second.first, o.no);
      it->second.second = std::max(it->second.second, o.no);
    }
  }
  std::map<std::tuple<std::int64_t, std::string, std::int64_t>, std::string> realDraws;
  for (const auto& [k, range] : ranges) {
    // Grouping by the integer issue keeps the largest result per issue number, so issues such as
    // "007" and "7" share one draw.
    auto q = db_->Query(ctx,
                        "SELECT CAST(TRIM(issue) AS INTEGER), MAX(TRIM(open_result)) FROM lottery_draws "
                        "WHERE account_id = ? AND UPPER(TRIM(lottery_type)) = ? AND CAST(TRIM(issue) AS INTEGER) "
                        "BETWEEN ? AND ? AND TRIM(issue) <> '' AND TRIM(open_result) <> '' GROUP BY 1",
                        {k.first, k.second, range.first, range.second});
    if (!q.ok()) {
      host_.logf(fmt::format("数据统计: 读取 AI 真实注结算失败: {}", q.err.message()));
      continue;
    }
    while (q.value.Next()) realDraws[{k.first, k.second, q.value.Int(0)}] = q.value.Text(1);
  }
  // Turnover counts every non-simulated order, drawn or not.
  for (auto& o : realRows) {
    const std::string key = statsKey(o.acc, o.lt);
    const Cents amount = ParseCents(o.amount).value_or(0);
    realTurn[key] += amount;
    std::string open;
    if (o.no > 0) {
      auto it = realDraws.find({o.acc, ToUpperASCII(o.lt), o.no});
      if (it != realDraws.end()) open = it->second;
    }
    if (open.empty()) {
      realStake[key].add(o.no, amount);
      continue;
    }
    auto parsed = ParseCents(o.amount);
    // Orders with an unparsable or non-positive amount leave out of P/L and the last issue, but
    // they still count in turnover.
    if (!parsed || *parsed <= 0) continue;
    RealOrder ro{key, o.no, o.code, o.lt, o.odds, open, *parsed, o.acc};
    // An unparsable result adds nothing to P/L. The order is still kept, and its later
    // re-settlement skips it.
    if (auto balls = betting::threeIntsFromOpenResult(open)) {
      auto out = betting::simSettleOutcome(ro.lt, ro.code, balls->A, balls->B, balls->C, ro.amount,
                                           odds.orderOdds(ro.odds, ro.accID, ro.lt, ro.code));
      realPL[key] += out.profit;
    }
    keepLatestIssue(latestOrders[key], std::move(ro));
  }
  std::map<std::string, PLStat> realLast;
  for (const auto& [latestKey, kept] : latestOrders) {
    for (const auto& o : kept) {
      if (o.issueNo == 0) continue;
      auto balls = betting::threeIntsFromOpenResult(o.open);
      if (!balls) continue;
      auto out = betting::simSettleOutcome(o.lt, o.code, balls->A, balls->B, balls->C, o.amount,
                                           odds.orderOdds(o.odds, o.accID, o.lt, o.code));
      realLastPL[o.key] += out.profit;
      auto& st = realLast[o.key];
      st.issue = o.issueNo;
      ++st.count;
      st.bet += o.amount;
      // Return is the stake plus profit: a 1000-cent stake with a 950-cent profit returns 1950,
      // and a full loss returns 0.
      st.ret += o.amount + out.profit;
      st.pl += out.profit;
      if (out.won) ++st.hits;
    }
  }
  for (const auto& [key, st] : realLast) {
    {
      std::lock_guard lk(diagMu_);
      auto& last = lastPLDiagIssue_[key];
      // lastPLDiagIssue_ persists across passes, so each key logs once per new last issue.
      if (last == st.issue) continue;
      last = st.issue;
    }
    host_.logf(fmt::format("数据统计: 上局明细 {} 期号={} 注数={} 命中={} 投入={} 回报={} 净={}", key, st.issue,
                           st.count, st.hits, FormatCents(st.bet), FormatCents(st.ret), FormatCents(st.pl)));
  }

  // H and I: the window line, once a minute.
  bool windowLog = false;
  {
    std::lock_guard lk(refreshMu_);
    auto now = clock_.SteadyNow();
    // The window line appears at most once every 60 s and the controls sync at most once every 30
    // s, both timed under refreshMu_.
    if (!lastWindowLogAt_ || now - *lastWindowLogAt_ >= std::chrono::seconds(60)) {
      lastWindowLogAt_ = now;
      windowLog = true;
    }
  }
  if (windowLog) {
    host_.logf(fmt::format("数据统计: 真实窗口={} 注={}/{} · 模拟窗口={} 注={}/{}", realStart, realCount,
                           FormatCents(realSum), simStart, simCount, FormatCents(simSum)));
  }
  bool syncControls = false;
  {
    std::lock_guard lk(refreshMu_);
    auto now = clock_.SteadyNow();
    if (!lastControlsSyncAt_ || now - *lastControlsSyncAt_ >= std::chrono::seconds(30)) {
      lastControlsSyncAt_ = now;
      syncControls = true;
    }
  }
  if (syncControls && host_.windowExists()) host_.syncSimToRealControls();

  // The stored lottery type, environment and last quota answer of every account in one read
  // (none of them is a protected column).
  std::map<std::int64_t, model::Account> storedAccounts;
  if (accounts_) {
    // Reads every account and keeps only those in this pass; a blank bet_env is stored as "real".
    // If the query fails the map is empty, so each row falls back to the copy's lottery type, real
    // figures and no site answer.
    auto q = db_->Query(ctx,
                        "SELECT id, COALESCE(lottery_type, ''), COALESCE(bet_env, ''), COALESCE(query_result, ''), "
                        "COALESCE(query_at, '') FROM accounts");
    if (q.ok()) {
      while (q.value.Next()) {
        model::Account acc;
        acc.ID = q.value.Int(0);
        if (!ids.count(acc.ID)) continue;
        acc.LotteryType = q.value.Text(1);
        acc.BetEnv = TrimSpace(q.value.Text(2)).empty() ? "real" : q.value.Text(2);
        acc.QueryResult = q.value.Text(3);
        acc.QueryAt = q.value.Text(4);
        storedAccounts.emplace(acc.ID, std::move(acc));
      }
    }
  }
  std::vector<AccountBetStatsRow> rows;
  rows.reserve(accounts.size());
  for (const auto& a : accounts) {
    std::string lt = a.LotteryType, env;
    std::optional<SiteDayFigures> site;
    bool stored = false;
    if (auto it = storedAccounts.find(a.ID); it != storedAccounts.end()) {
      stored = true;
      // A non-blank stored lottery type wins over the one in the copied row.
      if (!TrimSpace(it->second.LotteryType).empty()) lt = std::string(TrimSpace(it->second.LotteryType));
      env = std::string(TrimSpace(it->second.BetEnv));
      site = siteDayProfitOf(nowUnix, it->second);
    }
    const std::string key = statsKey(a.ID, lt);
    AccountBetStatsRow row;
    row.Username = std::string(TrimSpace(a.Username));
    row.BetMode = a.BetModeLabel;
    // The key match comes first. When the account has no records under its current key, such as
    // after a change of type, its totals across all types are used instead.
    if (auto it = simByKey.find(key); it != simByKey.end()) {
      row.SimTurn = it->second.first;
      row.SimPL = it->second.second;
    } else if (auto ia = simByAcc.find(a.ID); ia != simByAcc.end()) {
      row.SimTurn = ia->second.first;
      row.SimPL = ia->second.second;
    }
    row.RealTurn = realTurn.count(key) ? realTurn[key] : 0;
    row.RealPL = realPL.count(key) ? realPL[key] : 0;
    // A fresh site answer replaces the local real P/L. A gap beyond ±100 cents is logged at most
    // once every 5 minutes per account.
    if (site) {
      const Cents diff = site->Result - row.RealPL;
      if (diff > 100 || diff < -100) {
        bool log = false;
        {
          std::lock_guard lk(refreshMu_);
          auto now = clock_.SteadyNow();
          auto it = diffLogAt_.find(a.ID);
          if (it == diffLogAt_.end() || now - it->second >= std::chrono::minutes(5)) {
            diffLogAt_[a.ID] = now;
            log = true;
          }
        }
        if (log) {
          host_.logf(fmt::format(
              "数据统计: id={} 账号={} 站点当日盈亏={}（未结={} 额度={}） 本地口径={}（本地流水={}） 差={}", a.ID,
              row.Username, FormatCents(site->Result), FormatCents(site->Unsettled), FormatCents(site->Limit),
              FormatCents(row.RealPL), FormatCents(row.RealTurn), FormatCents(diff)));
        }
      }
      row.RealPL = site->Result;
    }
    // Simulated figures apply only when the stored row was found and its environment is simulated.
    const bool sim = stored && model::betEnvIsSim(env);
    if (sim) {
      if (auto it = simStakeByKey.find(key); it != simStakeByKey.end()) {
        row.CurrentBet = it->second.sum;
      } else if (auto ia = simStakeByAcc.find(a.ID); ia != simStakeByAcc.end()) {
        row.CurrentBet = ia->second.sum;
      }
      // The recomputed last-issue P/L is preferred; otherwise the per-account sum of stored profit
      // fields is used.
      if (auto it = simRecalc.find(key); it != simRecalc.end()) {
        row.LastIssuePL = it->second.pl;
      } else if (auto ia = simLastByAcc.find(a.ID); ia != simLastByAcc.end()) {
        row.LastIssuePL = ia->second.second;
      }
    } else {
      row.CurrentBet = realStake.count(key) ? realStake[key].sum : 0;
      row.LastIssuePL = realLastPL.count(key) ? realLastPL[key] : 0;
    }
    rows.push_back(row);
    // The switch check runs after the row is added and uses its simulated P/L.
    if (sim && switcher_) switcher_->maybeSwitchSimToReal(ctx, a.ID, row.Username, row.SimPL);
  }
  return rows;
}

}  // namespace vo28::records
