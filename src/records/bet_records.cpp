/*
 * Builds the bet-records page for one account. It reads the account's simulated records and its
 * non-simulated orders from the order log, settles the real orders locally against stored draws
 * and local odds, merges both lists newest first by creation time, and folds them into one row per
 * normalised issue. loadSimRealStatsBreakdown supplies the two statistics lines, counting bets and
 * hits overall and per kindForKeyCode kind. The free functions are the display rules shared by
 * other pages: labels for play, position and content from key codes, money and time formatting,
 * and the order of issue keys.
 */
#include "records/bet_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "api/keycodes.h"
#include "betting/rules.h"
#include "betting/steps.h"
#include "clock/clock.h"
#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"
#include "records/local_odds.h"
#include "records/sim_records.h"
#include "records/stats_window.h"
#include "repo/account.h"

namespace vo28::records {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A percentage that is 0 when there are no bets. For example, 3 hits of 8 gives 37.5.
double rate(int hit, int total) { return total > 0 ? hit * 100.0 / total : 0.0; }

// Keeps the creation time beside the row; it drives the newest-first sort and the group's earliest
// time.
struct recWrap {
  simRecordRow row;
  std::string createdAt;
};

// Per-issue accumulator. parts holds "position-content=amount" pieces, and the counters split
// total orders into settled, hit and real. followN and reverseN decide the follow label, and
// srcUsers deduplicates and sorts source names.
struct issueGroup {
  std::string issue;
  std::vector<std::string> parts;
  Cents amount = 0, profit = 0;
  int total = 0, settled = 0, hit = 0, realCount = 0;
  std::string firstTime, source;
  int followN = 0, reverseN = 0;
  std::set<std::string> srcUsers;
};

// Removes the suffix once, and only when present. For example, "随机投注" with "投注" gives "随机", while
// "随机" is returned unchanged.
std::string cutSuffix(std::string s, std::string_view suffix) {
  if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
    s.erase(s.size() - suffix.size());
  }
  return s;
}

}  // namespace

// The play label comes from the prefix of the trimmed, uppercased code, and the content always
// comes from PlaceBetKeyCodeCN. For example, "b2qh5" becomes "B2QH5" and takes "十位". The LM forms
// need the underscore, and a code matching no rule gets "-".
std::pair<std::string, std::string> simPlayAndContent(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  std::string content = api::PlaceBetKeyCodeCN(c);
  std::string play = "-";
  if (startsWith(c, "DX") || startsWith(c, "DS")) {
    play = "双面";
  } else if (startsWith(c, "ZH")) {
    play = "组合";
  } else if (startsWith(c, "HZ")) {
    play = "和值";
  } else if (startsWith(c, "JDX") || c == "BZ4") {
    play = "特殊";
  } else if (startsWith(c, "B1QH") || startsWith(c, "B1LM_")) {
    play = "百位";
  } else if (startsWith(c, "B2QH") || startsWith(c, "B2LM_")) {
    play = "十位";
  } else if (startsWith(c, "B3QH") || startsWith(c, "B3LM_")) {
    play = "个位";
  } else if (c == "LHH_L" || c == "LHH_H" || c == "LHH_HE") {
    play = "龙虎合";
  }
  return {play, content};
}

// Codes longer than 4 characters that start with B1, B2 or B3 give the position digit. For the QH
// form the content is the text after the fourth character, so "B2QH7" gives {"2", "7"}; the LM
// form uses the CN content. Everything else, including a bare "B1QH", is "总和".
std::pair<std::string, std::string> simCodePositionContent(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (c.empty()) return {"-", ""};
  if (c.size() > 4 && c[0] == 'B' && (c[1] == '1' || c[1] == '2' || c[1] == '3')) {
    if (c.compare(2, 2, "QH") == 0) return {std::string(1, c[1]), std::string(TrimSpace(c.substr(4)))};
    if (c.compare(2, 2, "LM") == 0) return {std::string(1, c[1]), api::PlaceBetKeyCodeCN(c)};
  }
  return {"总和", api::PlaceBetKeyCodeCN(c)};
}

// Text that does not parse as money is returned trimmed and otherwise unchanged.
std::string formatSignedProfit(std::string_view text) {
  auto c = ParseCents(text);
  if (!c) return std::string(TrimSpace(text));
  return FormatCents(*c);
}

std::string formatSignedProfit(Cents c) { return FormatCents(c); }

// Whole amounts drop the fraction, so 500 cents shows as "5"; 550 goes through FormatCents.
std::string formatBetAmountText(Cents c) {
  if (c % 100 == 0) return fmt::format("{}", c / 100);
  return FormatCents(c);
}

// Tries three parses in turn: the text as it is; then, for longer ISO text with 'T' at index 10,
// ParseDBTime; then, for exactly 19 characters with 'T', the same text with a space in place of
// the 'T'. Any success is shown in local time.
std::string formatBetTime(std::string_view text) {
  std::string t(TrimSpace(text));
  if (t.empty()) return "-";
  std::optional<std::int64_t> unix = parseUTCText(t);
  if (!unix && t.size() > 19 && t[10] == 'T') {
    auto p = clock::ParseDBTime(t);
    // ParseDBTime signals failure with a zero time, which is why only a non-zero result sets unix.
    if (!p.IsZero()) unix = p.Unix();
  }
  if (!unix && t.size() == 19 && t[10] == 'T') {
    std::string s = t;
    s[10] = ' ';
    unix = parseUTCText(s);
  }
  // A date a Time cannot hold ("0026-01-01") is shown as the site wrote it.
  if (const auto at = unix ? clock::Time::FromUnix(*unix) : clock::Time{}; !at.IsZero()) {
    auto c = clock::LocalCivil(at);
    return fmt::format("{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.month, c.day, c.hour, c.minute, c.second);
  }
  // An unparsed text of 19 or more characters keeps characters 5 to 18, which turns "YYYY-MM-DD
  // HH:MM:SS" into "MM-DD HH:MM:SS".
  if (t.size() < 19) return t;
  return t.substr(5, 14);
}

// Single-ball codes are tested first, so they win over any shared prefix; "ZH" comes next. A code
// matching none of the prefixes gets "", and the statistics then count it only in the totals.
std::string kindForKeyCode(std::string_view code) {
  const std::string c = ToUpperASCII(TrimSpace(code));
  if (c.empty()) return "";
  if (isSingle13Code(c)) return "单球1-3";
  if (startsWith(c, "ZH")) return "组合";
  for (std::string_view p : {"DX", "DS", "JDX", "SB", "BZ"}) {
    if (startsWith(c, p)) return "双面";
  }
  return "";
}

// Matching ignores case, but an unknown mode is returned trimmed with its own case. A blank mode
// is labelled "自动".
std::string realSourceLabel(std::string_view betMode) {
  const std::string m = ToLowerASCII(TrimSpace(betMode));
  if (m == "mv_bet") return "岚峪";
  if (m == "tg_bet" || m == "tg_reverse" || m == "tg_follow") return "TG";
  if (m == "member_592_one") return "592会员1托1";
  if (m == "member_592") return "592会员";
  if (m == "random_bet") return "随机";
  if (m == "ai_strategy") return "AI预测";
  if (m.empty()) return "自动";
  return std::string(TrimSpace(betMode));
}

// Compares numerically only when both keys are all digits, parse, and differ. For example, "1000"
// sorts above "999". Otherwise the keys compare as text, so "A9" sorts above "A10" and "7" above
// "007".
bool issueKeyGreater(std::string_view a, std::string_view b) {
  auto na = model::issueNumber(a), nb = model::issueNumber(b);
  bool digitsA = !a.empty() && a.find_first_not_of("0123456789") == std::string_view::npos;
  bool digitsB = !b.empty() && b.find_first_not_of("0123456789") == std::string_view::npos;
  if (digitsA && digitsB && na && nb && *na != *nb) return *na > *nb;
  return a > b;
}

// A kind with no bets shows 0/0, and rate turns no bets into 0.00%.
std::string simStatsRealLine(const simRealStats& s) {
  auto by = [&](const char* k) {
    auto it = s.realBy.find(k);
    return it == s.realBy.end() ? stats3{} : it->second;
  };
  auto a = by("双面"), b = by("组合"), c = by("单球1-3");
  return fmt::format("真实统计：总注 {} | 命中 {} | 胜率 {:.2f}%  （双面 {}/{} 组合 {}/{} 单球 {}/{}）", s.realTotal,
                     s.realHit, rate(s.realHit, s.realTotal), a.hit, a.total, b.hit, b.total, c.hit, c.total);
}

// Same layout as the real line, plus the summed profit of the simulated records.
std::string simStatsSimLine(const simRealStats& s) {
  auto by = [&](const char* k) {
    auto it = s.simBy.find(k);
    return it == s.simBy.end() ? stats3{} : it->second;
  };
  auto a = by("双面"), b = by("组合"), c = by("单球1-3");
  return fmt::format("模拟统计：总注 {} | 命中 {} | 胜率 {:.2f}% | 输赢 {}  （双面 {}/{} 组合 {}/{} 单球 {}/{}）",
                     s.simTotal, s.simHit, rate(s.simHit, s.simTotal), FormatCents(s.simProfit), a.hit, a.total, b.hit,
                     b.total, c.hit, c.total);
}

// Lines end in CRLF for the detail box.
std::string simRecordDetailText(const simRecordRow& r) {
  return fmt::format("期数 {} ｜ {} ｜ 来源 {} ｜ 方式 {} ｜ 环境 {} ｜ 时间 {}\r\n", r.Issue, r.Lottery, r.Source,
                     r.Follow, r.Env, r.Time) +
         fmt::format("下注合计 {} ｜ 盈亏 {} ｜ 状态 {} ｜ 投注成功 {}\r\n", r.Amount, r.Profit, r.State, r.BetOK) +
         "跟投内容：" + r.Content;
}

// The simulated part counts every record of the account and lottery type. A record is a hit only
// when its trimmed hit_status is exactly "中", and unparsable profit counts as 0. The real part
// joins each non-simulated order to the largest non-blank result stored under the same integer
// issue; orders without a usable draw are left out, so realTotal counts drawn orders only. A
// failed query leaves its half at zero.
simRealStats BetRecordsLoader::loadSimRealStatsBreakdown(const Context& ctx, std::int64_t accountId,
                                                         std::string_view lotteryType) {
  simRealStats s;
  if (!db_) return s;
  auto q = db_->Query(ctx,
                      "SELECT key_code, TRIM(hit_status), profit FROM sim_bet_records WHERE account_id = ? AND "
                      "lottery_type = ?",
                      {accountId, std::string(lotteryType)});
  if (q.ok()) {
    while (q.value.Next()) {
      const std::string code = q.value.Text(0), hit = q.value.Text(1);
      const Cents profit = ParseCents(q.value.Text(2)).value_or(0);
      ++s.simTotal;
      if (hit == "中") ++s.simHit;
      s.simProfit += profit;
      auto k = kindForKeyCode(code);
      if (k.empty()) continue;
      auto& b = s.simBy[k];
      ++b.total;
      if (hit == "中") ++b.hit;
      b.profit += profit;
    }
  }
  // Uppercased because the query compares it with UPPER(TRIM(lottery_type)) in both places through
  // ?1.
  const std::string lt = ToUpperASCII(TrimSpace(lotteryType));
  auto r = db_->Query(
      ctx,
      "SELECT o.key_code, (SELECT MAX(TRIM(d.open_result)) FROM lottery_draws d WHERE d.account_id = o.account_id AND "
      "UPPER(TRIM(d.lottery_type)) = ?1 AND CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM(o.issue) AS INTEGER) AND "
      "TRIM(d.issue) <> '' AND TRIM(d.open_result) <> '') FROM ai_auto_bet_orders o WHERE o.account_id = ?2 AND "
      "UPPER(TRIM(o.lottery_type)) = ?1 AND LOWER(TRIM(COALESCE(o.bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注')",
      {lt, accountId});
  if (r.ok()) {
    while (r.value.Next()) {
      // The subquery's MAX over no rows is NULL, which marks an order with no draw yet.
      if (r.value.IsNull(1)) continue;
      auto balls = betting::threeIntsFromOpenResult(r.value.Text(1));
      if (!balls) continue;
      const std::string code = r.value.Text(0);
      const bool hit = betting::hitForCode(code, *balls);
      ++s.realTotal;
      if (hit) ++s.realHit;
      auto k = kindForKeyCode(code);
      if (k.empty()) continue;
      auto& b = s.realBy[k];
      ++b.total;
      if (hit) ++b.hit;
    }
  }
  return s;
}

// page.ok stays false when there is no database or the simulated records cannot be read. The
// stored account's bet mode, when readable, replaces the betMode argument.
BetRecordsPage BetRecordsLoader::load(const Context& ctx, std::int64_t accountId, std::string_view betMode,
                                      std::string_view lotteryType, std::string_view lotteryLabel) {
  BetRecordsPage page;
  if (!db_) return page;
  const std::string lt = ToUpperASCII(TrimSpace(lotteryType));
  // The odds source is built once per load and serves every real order below.
  LocalOdds odds(ctx, accounts_, settings_);
  std::string mode(betMode);
  if (accounts_) {
    auto a = accounts_->GetByID(ctx, accountId);
    if (a.ok()) mode = a.value.BetMode;
  }
  simRealStats stats = loadSimRealStatsBreakdown(ctx, accountId, lotteryType);

  std::vector<recWrap> orders;
  {
    // No lottery-type filter applies here: the newest 5000 records of the account by id, of any
    // type.
    auto q = db_->Query(ctx,
                        "SELECT issue, bet_mode, key_code, amount, profit, hit_status, status, "
                        "COALESCE(follow_mode, ''), COALESCE(source_user, ''), created_at FROM sim_bet_records "
                        "WHERE account_id = ? ORDER BY id DESC LIMIT 5000",
                        {accountId});
    if (!q.ok()) return page;
    while (q.value.Next()) {
      recWrap w;
      auto& r = w.row;
      r.Issue = q.value.Text(0);
      r.Amount = q.value.Text(3);
      r.BetMode = std::string(TrimSpace(q.value.Text(1)));
      r.Code = ToUpperASCII(TrimSpace(q.value.Text(2)));
      r.BetContent = simPlayAndContent(r.Code).second;
      r.Profit = formatSignedProfit(q.value.Text(4));
      r.HitStatus = q.value.Text(5);
      r.Status = q.value.Text(6);
      // A record counts as settled as soon as its hit_status is non-blank.
      r.Settled = !TrimSpace(r.HitStatus).empty();
      r.FollowMode = std::string(TrimSpace(q.value.Text(7)));
      r.SourceUser = std::string(TrimSpace(q.value.Text(8)));
      w.createdAt = std::string(TrimSpace(q.value.Text(9)));
      orders.push_back(std::move(w));
    }
    if (q.value.Err()) return page;
  }

  // The real orders of the order log. A simulated bet is read from the simulated records
  // alone: its order-log row (written beside the record) would show it twice.
  std::vector<recWrap> real;
  // Besides the page's lottery type, rows with a blank lottery_type are also accepted.
  auto readReal = [&]() -> Error {
    auto q = db_->Query(ctx,
                        "SELECT issue, key_code, amount, COALESCE(odds, ''), created_at, COALESCE(follow_mode, ''), "
                        "COALESCE(source_user, '') FROM ai_auto_bet_orders WHERE account_id = ? AND "
                        "(UPPER(TRIM(lottery_type)) = ? OR TRIM(lottery_type) = '') AND "
                        "LOWER(TRIM(COALESCE(bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注') ORDER BY id DESC LIMIT 5000",
                        {accountId, lt});
    if (!q.ok()) return q.err;
    while (q.value.Next()) {
      recWrap w;
      auto& r = w.row;
      r.Issue = q.value.Text(0);
      r.Code = ToUpperASCII(TrimSpace(q.value.Text(1)));
      r.Amount = q.value.Text(2);
      r.HitStatus = q.value.Text(3);  // the odds, until evaluated
      w.createdAt = std::string(TrimSpace(q.value.Text(4)));
      r.FollowMode = std::string(TrimSpace(q.value.Text(5)));
      r.SourceUser = std::string(TrimSpace(q.value.Text(6)));
      r.Real = true;
      real.push_back(std::move(w));
    }
    return q.value.Err();
  };
  // On failure the error is logged and any partly read orders are dropped. The page then shows
  // only the simulated records and still reports ok.
  if (Error realErr = readReal()) {
    page.logs.push_back(fmt::format("投注记录: 真实记录查询失败 err={}", realErr.message()));
    real.clear();
  }

  // The draws of the orders' issue range, by normalised issue.
  std::map<std::string, std::string> draws;
  // A single range query over the smallest to largest numeric issue replaces one lookup per order.
  // lo <= hi holds only when at least one issue parsed; issues that do not parse never find a
  // draw.
  if (!real.empty()) {
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const auto& w : real) {
      if (auto n = model::issueNumber(w.row.Issue)) {
        lo = std::min(lo, *n);
        hi = std::max(hi, *n);
      }
    }
    if (lo <= hi) {
      auto q = db_->Query(ctx,
                          "SELECT issue, open_result FROM lottery_draws WHERE account_id = ? AND "
                          "UPPER(TRIM(lottery_type)) = ? AND CAST(TRIM(issue) AS INTEGER) BETWEEN ? AND ? AND "
                          "TRIM(open_result) <> ''",
                          {accountId, lt, lo, hi});
      if (q.ok()) {
        while (q.value.Next()) {
          auto k = model::normalizeIssue(q.value.Text(0));
          // When several stored issues normalise to the same key, the last row read wins.
          if (!k.empty()) draws[k] = q.value.Text(1);
        }
      }
    }
  }
  const std::string label = realSourceLabel(mode);
  // Each real order's own odds sit in HitStatus until this point. The profit stays "待结算" unless a
  // draw is found and parses into three balls; otherwise simSettleOutcome settles it with the odds
  // that odds.orderOdds picks.
  for (auto& w : real) {
    auto& r = w.row;
    const std::string ownOdds = r.HitStatus;
    r.HitStatus.clear();
    r.Profit = "待结算";
    auto it = draws.find(model::normalizeIssue(r.Issue));
    if (it != draws.end()) {
      if (auto balls = betting::threeIntsFromOpenResult(it->second)) {
        auto out = betting::simSettleOutcome(lt, r.Code, balls->A, balls->B, balls->C, ParseCents(r.Amount).value_or(0),
                                             odds.orderOdds(ownOdds, accountId, lt, r.Code));
        r.HitStatus = out.outcome;
        r.Profit = FormatCents(out.profit);
      }
    }
    r.Status = "真实投注";
    r.BetMode = label;
    r.BetContent = simPlayAndContent(r.Code).second;
    // Settled only when settlement produced a non-empty outcome.
    r.Settled = !r.HitStatus.empty();
    orders.push_back(std::move(w));
  }

  // Sorts by the creation-time text, newest first, so the order relies on a sortable timestamp
  // format. Ties keep their read order, with simulated records before real orders.
  std::stable_sort(orders.begin(), orders.end(),
                   [](const recWrap& a, const recWrap& b) { return a.createdAt > b.createdAt; });

  std::map<std::string, issueGroup> groups;
  for (const auto& w : orders) {
    const auto& r = w.row;
    // Orders whose issue normalises to nothing are grouped by their trimmed raw issue instead.
    std::string key = model::normalizeIssue(r.Issue);
    if (key.empty()) key = std::string(TrimSpace(r.Issue));
    auto [it, fresh] = groups.try_emplace(key);
    auto& g = it->second;
    // The shown issue text is the one from the group's first, and so newest, order.
    if (fresh) g.issue = std::string(TrimSpace(r.Issue));
    std::string pos = "-", content(TrimSpace(r.BetContent));
    // With a code, the position and content come from the code; without one, the position is "-"
    // and the content is the stored BetContent. For example, "B2QH7" at 500 cents adds the part
    // "2-7=5".
    if (!r.Code.empty()) std::tie(pos, content) = simCodePositionContent(r.Code);
    const Cents amount = ParseCents(r.Amount).value_or(0);
    g.parts.push_back(fmt::format("{}-{}={}", pos, content, formatBetAmountText(amount)));
    g.amount += amount;
    ++g.total;
    if (r.Real) ++g.realCount;
    if (r.Settled) {
      ++g.settled;
      // Any outcome containing "中" counts as a hit. Settled profit that does not parse adds
      // nothing.
      if (r.HitStatus.find("中") != std::string::npos) ++g.hit;
      if (auto p = ParseCents(r.Profit)) g.profit += *p;
    }
    // firstTime ends up as the earliest non-empty creation time in the group.
    if (!w.createdAt.empty() && (g.firstTime.empty() || w.createdAt < g.firstTime)) g.firstTime = w.createdAt;
    // The source label is taken from the newest order of the group.
    if (g.source.empty()) g.source = r.BetMode;
    // "mixed" counts toward both follow and reverse.
    const std::string fm = ToLowerASCII(r.FollowMode);
    if (fm == "follow" || fm == "mixed") ++g.followN;
    if (fm == "reverse" || fm == "mixed") ++g.reverseN;
    // Splits the comma list, trims each name and skips blanks. For example, "a, ,b" adds "a" and
    // "b".
    std::string_view users = r.SourceUser;
    while (!users.empty()) {
      auto comma = users.find(',');
      auto name = TrimSpace(users.substr(0, comma));
      if (!name.empty()) g.srcUsers.insert(std::string(name));
      if (comma == std::string_view::npos) break;
      users.remove_prefix(comma + 1);
    }
  }
  std::vector<const issueGroup*> ordered;
  std::vector<std::string> keys;
  // The keys come out of the map in text order, and the stable sort then reorders them by
  // issueKeyGreater. Keys it treats as equal keep their text order.
  for (auto& [k, g] : groups) keys.push_back(k);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return issueKeyGreater(a, b); });
  for (const auto& k : keys) {
    const auto& g = groups[k];
    simRecordRow row;
    row.Time = formatBetTime(g.firstTime);
    row.Issue = g.issue;
    row.Lottery = std::string(lotteryLabel);
    // "投注" is cut from the source, then the deduplicated user names are appended in sorted order
    // after a space.
    std::string src = cutSuffix(g.source, "投注");
    if (!g.srcUsers.empty()) {
      std::string names;
      for (const auto& n : g.srcUsers) names += (names.empty() ? "" : ",") + n;
      src = std::string(TrimSpace(src + " " + names));
    }
    row.Source = src;
    // Both counts positive gives "mixed"; otherwise the one that is positive wins, and neither
    // gives "", which shows as "-".
    std::string follow = g.followN > 0 && g.reverseN > 0 ? "mixed"
                         : g.followN > 0                 ? "follow"
                         : g.reverseN > 0                ? "reverse"
                                                         : "";
    row.Follow = betting::followModeLabel(follow);
    if (row.Follow.empty()) row.Follow = "-";
    // No real orders gives "模拟投注", all real gives "真实投注", and any mix gives "真实+模拟".
    row.Env = g.realCount == 0 ? "模拟投注" : g.realCount == g.total ? "真实投注" : "真实+模拟";
    row.Status = row.Env;
    for (std::size_t i = 0; i < g.parts.size(); ++i) row.Content += (i ? " " : "") + g.parts[i];
    row.Amount = formatBetAmountText(g.amount);
    row.Profit = g.settled == 0 ? "待结算" : formatSignedProfit(g.profit);
    // For example, with 3 orders: none settled gives "待开奖"; 2 settled gives "部分开奖" and "部分中"; all
    // 3 settled with 2 hits gives "已开奖" and "部分中", and with 0 hits gives "挂".
    row.State = g.settled == 0 ? "待开奖" : g.settled < g.total ? "部分开奖" : "已开奖";
    if (g.settled == 0) {
      row.BetOK = "待开奖";
    } else if (g.settled < g.total) {
      row.BetOK = "部分中";
    } else {
      row.BetOK = g.hit == g.total ? "中" : g.hit > 0 ? "部分中" : "挂";
    }
    // Adds up the real orders across all the page's groups.
    page.realRows += g.realCount;
    page.rows.push_back(std::move(row));
  }
  page.simLine = simStatsSimLine(stats);
  page.realLine = simStatsRealLine(stats);
  page.ok = true;
  return page;
}

}  // namespace vo28::records
