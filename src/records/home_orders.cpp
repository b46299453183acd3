/*
 * Builds the home page's two order panels from the database: the current issue's open orders (real
 * rows of ai_auto_bet_orders plus sim_bet_records) and the previous issue's orders with hit status
 * and profit. loadCurrentIssueOrdersData picks a base issue, queries only the issues near it,
 * drops stale rows, falls back to the last five minutes of orders when nothing is left, then calls
 * loadPreviousIssueOrdersData for base - 1. The label helpers turn bet modes and key codes into
 * display text, and currentIssueSig hashes both panels so a caller can tell whether they changed.
 * The two diagnostic logs share a 30 s throttle kept under mu_.
 */
#include "records/home_orders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "api/keycodes.h"
#include "betting/rules.h"
#include "core/format.h"
#include "core/money.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::records::homeorders {

namespace {

std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

// ASCII-only: bytes of UTF-8 text are all 0x80 or above, so Chinese text passes through unchanged.
std::string upper(std::string_view s) {
  std::string out(TrimSpace(s));
  for (auto& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(TrimSpace(s));
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// substr clamps to the string's size, so a shorter s simply compares unequal and an empty p always
// matches.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The positive number of an issue, if it has one.
std::optional<std::int64_t> positiveIssue(std::string_view issue) {
  // Zero and negative numbers count as no issue, so previousIssueString and the stale rule treat
  // them like blank text.
  auto n = model::issueNumber(issue);
  if (n && *n > 0) return n;
  return std::nullopt;
}

// %q: the text in double quotes, quotes, backslashes and control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes become a two-digit hex escape, e.g. 0x01 gives \x01; bytes 0x80 and
        // above are copied, so UTF-8 stays readable.
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// The integer of an issue column as the indexes key it.
std::string num(const char* alias) { return fmt::format("CAST(TRIM({}.issue) AS INTEGER)", alias); }

// An order's draw: same account and lottery type, the same issue text or the same number.
std::string drawOf(const char* o) {
  // The last clause lets differing texts match by number alone, e.g. " 1001" and "1001"; two blank
  // issues both cast to 0, so they match only when their texts are equal.
  return fmt::format(
      "d.account_id = {0}.account_id AND UPPER(TRIM(d.lottery_type)) = UPPER(TRIM({0}.lottery_type)) "
      "AND d.lottery_type = {0}.lottery_type AND CAST(TRIM(d.issue) AS INTEGER) = CAST(TRIM({0}.issue) AS INTEGER) "
      "AND (d.issue = {0}.issue OR (TRIM(d.issue) <> '' AND TRIM({0}.issue) <> ''))",
      o);
}

// A NULL or blank bet_env counts as real; only the three simulated spellings, trimmed and
// lower-cased, are left out.
constexpr const char* kRealOrder =
    "LOWER(TRIM(COALESCE(NULLIF(TRIM(o.bet_env), ''), 'real'))) NOT IN ('sim', '模拟', '模拟投注')";

// The columns of an upper row: user name, issue, source bet mode, key code, amount, env, time, id.
std::string upperOrdersSelect() {
  // The trailing 0 in column 8 marks an order row (upperSimSelect puts 1 there) and upperRow reads
  // it to choose the source label; the string ends with a space so callers can append WHERE.
  return "SELECT COALESCE(NULLIF(TRIM(a.username), ''), CAST(o.account_id AS TEXT)), o.issue, "
         "COALESCE(a.bet_mode, ''), o.key_code, o.amount, COALESCE(NULLIF(TRIM(o.bet_env), ''), 'real'), "
         "o.created_at, o.id, 0 FROM ai_auto_bet_orders o LEFT JOIN accounts a ON a.id = o.account_id ";
}
std::string upperSimSelect() {
  return "SELECT COALESCE(NULLIF(TRIM(s.username), ''), CAST(s.account_id AS TEXT)), s.issue, s.bet_mode, s.key_code, "
         "s.amount, CASE WHEN TRIM(s.status) = '真实投注' THEN 'real' ELSE 'sim' END, s.created_at, s.id, 1 "
         "FROM sim_bet_records s ";
}

// Reads columns by position, so both selects must keep the same column order.
CurrentIssueOrderRow upperRow(db::Rows& r) {
  CurrentIssueOrderRow row;
  row.Username = trim(r.Text(0));
  row.Issue = trim(r.Text(1));
  row.Source = r.Int(8) == 0 ? orderSourceLabel(r.Text(2)) : simSourceLabel(r.Text(2));
  auto [play, cn] = simPlayAndContent(r.Text(3));
  row.Play = play;
  row.BetItem = cn;
  row.Amount = trim(r.Text(4));
  row.BetEnv = trim(r.Text(5));
  row.CreatedAt = trim(r.Text(6));
  return row;
}

}  // namespace

std::string displayBetEnv(std::string_view env) {
  auto l = lower(env);
  if (l == "real" || l == "真实" || l == "真实投注") return "真实";
  if (l == "sim" || l == "模拟" || l == "模拟投注") return "模拟";
  // Unknown values are shown trimmed with their case kept.
  return trim(env);
}

std::pair<std::string, std::string> simPlayAndContent(std::string_view keyCode) {
  const auto c = upper(keyCode);
  std::string play = "-";
  // Tests run in order and the first match wins; a code matching none keeps "-" as its play.
  if (startsWith(c, "DX") || startsWith(c, "DS")) play = "双面";
  else if (startsWith(c, "ZH")) play = "组合";
  else if (startsWith(c, "HZ")) play = "和值";
  else if (startsWith(c, "JDX") || c == "BZ4") play = "特殊";
  else if (startsWith(c, "B1QH") || startsWith(c, "B1LM_")) play = "百位";
  else if (startsWith(c, "B2QH") || startsWith(c, "B2LM_")) play = "十位";
  else if (startsWith(c, "B3QH") || startsWith(c, "B3LM_")) play = "个位";
  else if (c == "LHH_L" || c == "LHH_H" || c == "LHH_HE") play = "龙虎合";
  return {play, api::PlaceBetKeyCodeCN(c)};
}

std::string formatSignedProfit(std::string_view text) {
  auto t = TrimSpace(text);
  // Text the cents reader accepts is formatted by FormatCents, with zero shown as "0.00".
  if (auto c = ParseCents(t)) return *c == 0 ? "0.00" : FormatCents(*c);
  // Amounts beyond the cents reader (or exponents it refuses) are only shown.
  std::string s(t);
  char* end = nullptr;
  const double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
  // Trailing junk, inf or nan returns the text as it stands; an empty text the cents reader
  // refused also comes back empty.
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) return s;
  // Tiny magnitudes print as "0.00" so that rounding never shows "-0.00".
  if (std::fabs(v) < 0.0000001) return "0.00";
  return fmt::format("{:.2f}", v);
}

// Example: "1001" gives "1000"; a blank or non-positive issue gives "".
std::string previousIssueString(std::string_view issue) {
  auto n = positiveIssue(issue);
  if (!n) return "";
  return std::to_string(*n - 1);
}

std::string orderSourceLabel(std::string_view accountBetMode) {
  const auto m = lower(accountBetMode);
  if (m == "mv_bet") return "岚峪";
  if (m == "tg_bet" || m == "tg_reverse" || m == "tg_follow") return "TG";
  if (m == "member_592_one") return "592会员1托1";
  if (m == "member_592") return "592会员";
  if (m == "random_bet") return "随机";
  if (m == "ai_strategy") return "AI预测";
  // Modes are matched trimmed and lower-cased; an unknown mode is shown trimmed in its own case.
  if (m.empty()) return "自动";
  return trim(accountBetMode);
}

std::string simSourceLabel(std::string_view recordBetMode) {
  const std::string raw(recordBetMode);
  const auto up = upper(recordBetMode);
  // Substring tests in order, first match wins: "TG-AI" yields AI预测 because AI is tested before
  // TG.
  if (raw.find("岚峪") != std::string::npos) return "岚峪";
  if (up.find("AI") != std::string::npos) return "AI预测";
  if (up.find("TG") != std::string::npos) return "TG";
  if (raw.find("随机") != std::string::npos) return "随机";
  auto t = trim(recordBetMode);
  return t.empty() ? "SIM" : t;
}

std::string latestIssueFromCurrentRows(const std::vector<CurrentIssueOrderRow>& rows) {
  const CurrentIssueOrderRow* best = nullptr;
  for (const auto& r : rows) {
    if (TrimSpace(r.Issue).empty()) continue;
    // Rows with blank issues are skipped and a tie keeps the earlier row.
    if (!best || model::compareIssues(r.Issue, best->Issue) > 0) best = &r;
  }
  return best ? trim(best->Issue) : "";
}

void dropStaleUnsettledOrders(std::vector<CurrentIssueOrderRow>& rows, std::string_view base, std::string_view utcCutoff) {
  // With a positive base b, rows below b - 2 go: base 1000 keeps 998 and later, and rows without a
  // positive issue stay.
  if (auto b = positiveIssue(base)) {
    std::erase_if(rows, [&](const CurrentIssueOrderRow& r) {
      auto n = positiveIssue(r.Issue);
      return n && *n < *b - 2;
    });
    return;
  }
  // Without a numeric base, text comparison orders "YYYY-MM-DD HH:MM:SS" times correctly; rows
  // with a blank time stay.
  std::erase_if(rows, [&](const CurrentIssueOrderRow& r) {
    auto t = TrimSpace(r.CreatedAt);
    return !t.empty() && t < utcCutoff;
  });
}

std::string currentIssueSig(const std::vector<CurrentIssueOrderRow>& upper, const std::vector<PreviousIssueOrderRow>& lower,
                            const std::optional<std::vector<DrawSig>>& draws) {
  // FNV-1a 64-bit; each trimmed field ends in a NUL byte, so ("ab","c") and ("a","bc") hash
  // differently.
  std::uint64_t h = 14695981039346656037ull;
  auto bytes = [&](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
  };
  auto field = [&](std::string_view s) {
    bytes(TrimSpace(s));
    bytes(std::string_view("\0", 1));
  };
  for (const auto& r : upper) {
    for (auto* f : {&r.Username, &r.Issue, &r.Source, &r.Play, &r.BetItem, &r.Amount, &r.BetEnv}) field(*f);
  }
  bytes("|prev|");
  bytes(std::string_view("\0", 1));
  for (const auto& r : lower) {
    for (auto* f : {&r.Username, &r.Issue, &r.Source, &r.Play, &r.BetItem, &r.Amount, &r.Profit, &r.HitStatus, &r.BetEnv}) {
      field(*f);
    }
  }
  // With no draw list the marker is skipped too, so an absent list and an empty one give different
  // signatures.
  if (draws) {
    bytes("|draws|");
    bytes(std::string_view("\0", 1));
    for (const auto& d : *draws) {
      field(d.Issue);
      field(d.OpenResult);
      field(d.DrawTime);
    }
  }
  return fmt::format("{:x}", h);
}

// --- queries ---

std::string Loader::latestIssueFromDB(const Context& ctx) {
  if (!db_) return "";
  // Each MAX is answered by the end of its table's numeric issue index.
  auto r = db_->Query(ctx,
                      "SELECT (SELECT MAX(CAST(TRIM(issue) AS INTEGER)) FROM ai_auto_bet_orders), "
                      "(SELECT MAX(CAST(TRIM(issue) AS INTEGER)) FROM sim_bet_records)");
  if (!r.ok() || !r.value.Next()) return "";
  // The larger of the two tables' greatest numbers; a non-positive result yields no base.
  std::int64_t best = std::max(r.value.Int(0), r.value.Int(1));
  return best > 0 ? std::to_string(best) : "";
}

LoadOutput Loader::loadCurrentIssueOrdersData(const Context& ctx, const LoadInput& in) {
  LoadOutput out;
  // Loaded stays false when there is no database or no account rows, unlike an empty result after
  // querying.
  if (!db_ || in.AccountRows <= 0) return out;
  out.Loaded = true;
  const std::string last = trim(in.LastInstallIssue);
  // When the poll gives a positive issue p, orders from p on stay listed even once their draw is
  // in.
  const auto p = positiveIssue(last);

  // The base issue first, so that the query reads only the issues it shows: the window issue
  // poll's issue, else the greatest stored issue.
  std::string base = last.empty() ? latestIssueFromDB(ctx) : last;
  const auto b = positiveIssue(base);

  std::string orderWhere, simWhere;
  db::Args args;
  if (b) {
    // Issues from b - 2 on, and those without a positive number (kept by the stale rule).
    orderWhere = fmt::format("({0} >= ? OR {0} <= 0)", num("o"));
    simWhere = fmt::format("({0} >= ? OR {0} <= 0)", num("s"));
  } else {
    // Without a numeric base the stale rule keeps three hours of orders.
    orderWhere = "o.created_at >= datetime('now', '-3 hours')";
    simWhere = "s.created_at >= datetime('now', '-3 hours')";
  }
  // An order stays open while no matching draw has a non-empty open_result.
  const std::string openOrder =
      "NOT EXISTS (SELECT 1 FROM lottery_draws d WHERE " + drawOf("o") + " AND TRIM(COALESCE(d.open_result, '')) <> '')";
  // Both halves also keep only three days and non-voided rows; sim rows count as open while
  // hit_status is blank. ORDER BY 8 is the id column, newest first, 120 rows in all.
  std::string sql = upperOrdersSelect() + "WHERE " + orderWhere + " AND o.voided = 0 AND o.created_at >= datetime('now', '-3 days') AND " +
                    kRealOrder + " AND (" + openOrder + (p ? " OR " + num("o") + " >= ?" : std::string()) + ") UNION ALL " +
                    upperSimSelect() + "WHERE " + simWhere +
                    " AND s.voided = 0 AND s.created_at >= datetime('now', '-3 days') AND (TRIM(s.hit_status) = ''" +
                    (p ? " OR " + num("s") + " >= ?" : std::string()) + ") ORDER BY 8 DESC LIMIT 120";
  // Arguments follow the placeholders' order in the SQL: b - 2 then p for the order half, the same
  // again for the sim half.
  if (b) args.push_back(*b - 2);
  if (p) args.push_back(*p);
  if (b) args.push_back(*b - 2);
  if (p) args.push_back(*p);
  auto rows = db_->Query(ctx, sql, args);
  // A failed query or read gives empty panels and no base.
  if (!rows.ok()) return LoadOutput{{}, {}, "", true};
  while (rows.value.Next()) out.Upper.push_back(upperRow(rows.value));
  if (rows.value.Err()) return LoadOutput{{}, {}, "", true};

  // With nothing stored in either table, the base comes from the rows just read.
  if (base.empty()) base = latestIssueFromCurrentRows(out.Upper);
  // Three hours before the wall clock, in the same text form as created_at, for the stale rule's
  // time branch.
  const auto cutoff = fmt::format("{:%Y-%m-%d %H:%M:%S}", std::chrono::floor<std::chrono::seconds>(ts_.WallNow() - std::chrono::hours(3)));
  dropStaleUnsettledOrders(out.Upper, base, cutoff);
  // The fallback only runs when the stale rule left nothing.
  if (out.Upper.empty()) {
    auto fb = loadRecentBetsFallback(ctx);
    if (!fb.empty()) {
      logCurrentIssueFallback(ctx, static_cast<int>(fb.size()), base);
      out.Upper = std::move(fb);
    }
  }
  out.Base = base;
  if (out.Upper.empty() && in.SelectedAccount > 0) logCurrentIssueDiagnostics(ctx, 0, base, in.SelectedAccount);
  // A failed previous-issue query leaves Lower empty without failing the load.
  auto lower = loadPreviousIssueOrdersData(ctx, base, in.SettingsLotteryType);
  if (lower.ok()) out.Lower = std::move(lower.value);
  return out;
}

std::vector<CurrentIssueOrderRow> Loader::loadRecentBetsFallback(const Context& ctx) {
  std::vector<CurrentIssueOrderRow> out;
  if (!db_) return out;
  // A 3 s limit of its own; cancel runs after the rows are read, on both the success and failure
  // paths.
  auto [c, cancel] = WithTimeout(ctx, std::chrono::seconds(3));
  auto rows = db_->Query(c, upperOrdersSelect() + "WHERE o.created_at >= datetime('now', '-5 minutes') AND o.voided = 0 AND " +
                                kRealOrder + " ORDER BY o.id DESC LIMIT 120");
  Error err = rows.ok() ? Error() : rows.err;
  if (rows.ok()) {
    while (rows.value.Next()) out.push_back(upperRow(rows.value));
    err = rows.value.Err();
  }
  cancel();
  // On a query or read error, any rows already read are dropped and an empty list returned.
  if (err) {
    log_(fmt::format("当前未结注单: 兜底查询失败 err={}", err.message()));
    return {};
  }
  return out;
}

// Shared by both diagnostic logs; a refused call does not move the timestamp, so at most one log
// per 30 s.
bool Loader::diagAllowed() {
  std::lock_guard lk(mu_);
  const auto now = ts_.SteadyNow();
  if (diagAt_ && now - *diagAt_ < std::chrono::seconds(30)) return false;
  diagAt_ = now;
  return true;
}

void Loader::logCurrentIssueFallback(const Context& ctx, int count, const std::string& base) {
  if (!diagAllowed()) return;
  // Counts drawn results for the base number across all accounts and lottery types.
  std::int64_t drawn = 0;
  if (auto n = positiveIssue(base)) {
    auto r = db_->Query(ctx,
                        "SELECT COUNT(*) FROM lottery_draws WHERE CAST(TRIM(issue) AS INTEGER) = ? "
                        "AND TRIM(COALESCE(open_result, '')) <> ''",
                        {*n});
    if (r.ok() && r.value.Next()) drawn = r.value.Int(0);
  }
  log_(fmt::format("当前未结注单: 常规查询为空，已用「最近 5 分钟注单」兜底显示 {} 笔（基准期号={}，本期已有开奖记录={}）", count,
                   quoted(base), drawn));
}

void Loader::logCurrentIssueDiagnostics(const Context& ctx, int count, const std::string& base, std::int64_t account) {
  // Also ends at once without a selected account or inside the throttle window.
  if (count != 0 || account <= 0 || !diagAllowed()) return;
  std::int64_t total = 0, withDraw = 0;
  if (auto r = db_->Query(ctx, "SELECT COUNT(*) FROM ai_auto_bet_orders WHERE account_id = ?", {account}); r.ok() && r.value.Next()) {
    total = r.value.Int(0);
  }
  if (auto r = db_->Query(ctx,
                          "SELECT COUNT(*) FROM ai_auto_bet_orders o WHERE o.account_id = ? AND EXISTS "
                          "(SELECT 1 FROM lottery_draws d WHERE " + drawOf("o") + ")",
                          {account});
      r.ok() && r.value.Next()) {
    withDraw = r.value.Int(0);
  }
  std::vector<std::string> issues;
  // The six latest distinct trimmed issues of the account, highest number first, joined with
  // commas below.
  if (auto r = db_->Query(ctx,
                          "SELECT TRIM(issue) FROM ai_auto_bet_orders WHERE account_id = ? AND TRIM(issue) <> '' "
                          "GROUP BY TRIM(issue) ORDER BY CAST(TRIM(issue) AS INTEGER) DESC LIMIT 6",
                          {account});
      r.ok()) {
    while (r.value.Next()) issues.push_back(r.value.Text(0));
  }
  std::string joined;
  for (const auto& i : issues) joined += (joined.empty() ? "" : ",") + i;
  log_(fmt::format("当前未结注单: 面板为空（账号={} 基准期号={}；该账号注单共 {} 笔，其中已配开奖 {} 笔；最近注单期号={}）", account,
                   quoted(base), total, withDraw, joined));
}

Result<std::vector<PreviousIssueOrderRow>> Loader::loadPreviousIssueOrdersData(const Context& ctx, std::string_view base,
                                                                                std::string_view settingsLotteryType) {
  std::vector<PreviousIssueOrderRow> out;
  if (!db_) return Error::New("db_nil");
  const auto prev = previousIssueString(base);
  // Returns an empty list, not an error, when the base has no positive number; prev is then digits
  // from to_string, so stoll reads it.
  if (prev.empty()) return out;
  const std::int64_t n = std::stoll(prev);
  // Column 8 is odds, 9 profit, 10 hit status, 11 id and 12 the sim flag; order rows carry blank
  // profit and hit status. ORDER BY 12 is the id.
  const std::string sql =
      "SELECT COALESCE(NULLIF(TRIM(a.username), ''), CAST(o.account_id AS TEXT)), o.issue, COALESCE(a.bet_mode, ''), "
      "o.lottery_type, o.key_code, o.amount, COALESCE(NULLIF(TRIM(o.bet_env), ''), 'real'), "
      "COALESCE((SELECT d.open_result FROM lottery_draws d WHERE " + drawOf("o") + " ORDER BY d.id DESC LIMIT 1), ''), "
      "o.odds, '', '', o.id, 0 FROM ai_auto_bet_orders o LEFT JOIN accounts a ON a.id = o.account_id "
      "WHERE " + num("o") + " = ? AND o.voided = 0 AND " + kRealOrder +
      " UNION ALL "
      "SELECT COALESCE(NULLIF(TRIM(s.username), ''), CAST(s.account_id AS TEXT)), s.issue, s.bet_mode, s.lottery_type, "
      "s.key_code, s.amount, CASE WHEN TRIM(s.status) = '真实投注' THEN 'real' ELSE 'sim' END, "
      "COALESCE((SELECT d.open_result FROM lottery_draws d WHERE " + drawOf("s") + " ORDER BY d.id DESC LIMIT 1), ''), "
      "s.odds, s.profit, s.hit_status, s.id, 1 FROM sim_bet_records s WHERE " + num("s") + " = ? AND s.voided = 0 "
      "ORDER BY 12 DESC LIMIT 120";
  auto rows = db_->Query(ctx, sql, {n, n});
  if (!rows.ok()) return rows.err;
  auto& r = rows.value;
  while (r.Next()) {
    PreviousIssueOrderRow row;
    const bool sim = r.Int(12) == 1;
    row.Username = trim(r.Text(0));
    row.Issue = trim(r.Text(1));
    row.Source = sim ? simSourceLabel(r.Text(2)) : orderSourceLabel(r.Text(2));
    const auto code = upper(r.Text(4));
    const auto amount = trim(r.Text(5));
    row.BetEnv = trim(r.Text(6));
    const auto openResult = r.Text(7);
    const auto hit = trim(r.Text(10));
    const auto profit = trim(r.Text(9));
    // Pending until a stored status or the local settlement below replaces it.
    row.HitStatus = hit.empty() ? "待开奖" : hit;
    if (!profit.empty()) {
      // A stored profit the cents reader refuses shows 待结算 rather than the raw text.
      row.Profit = ParseCents(profit) ? formatSignedProfit(profit) : "待结算";
    } else if (auto draw = betting::threeIntsFromOpenResult(openResult)) {
      const Cents amt = ParseCents(amount).value_or(0);
      auto odds = betting::ParseOdds(TrimSpace(r.Text(8)));
      // Odds that are unreadable or not above 10000 are replaced by 20000.
      const betting::OddsE4 o = odds && *odds > 10000 ? *odds : 20000;
      auto type = upper(r.Text(3));
      // A blank lottery type falls back to the one in the settings.
      if (type.empty()) type = upper(settingsLotteryType);
      auto res = betting::simSettleOutcome(type, code, draw->A, draw->B, draw->C, amt, o);
      row.HitStatus = res.outcome;
      // Formatted once more so a zero profit shows "0.00".
      row.Profit = formatSignedProfit(FormatCents(res.profit));
    } else {
      row.Profit = "待结算";
    }
    auto [play, cn] = simPlayAndContent(r.Text(4));
    row.Play = play;
    row.BetItem = cn;
    row.Amount = amount;
    out.push_back(std::move(row));
  }
  // A read error drops every row gathered so far.
  if (r.Err()) return r.Err();
  return out;
}

}  // namespace vo28::records::homeorders
