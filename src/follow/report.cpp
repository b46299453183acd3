/*
 * Builds the follow report's data. FollowSummaryStore keeps totals per (source, issue) of external
 * source orders and, per issue and account, totals of this system's real orders. Each Query reads
 * only rows whose id is above the last id seen, under the store's mutex, in the order readSources,
 * readOwn, prune. It then joins follow modes and account bet modes, read fresh each call, to split
 * users into follow and reverse and to attach local totals to each group. The detail queries read
 * one issue straight from the database and keep no state; the hint and refresh helpers format or
 * gate what the page shows.
 */
#include "follow/report.h"

#include <algorithm>

#include <fmt/format.h>

#include "api/keycodes.h"
#include "core/format.h"
#include "db/db.h"
#include "follow/helpers.h"
#include "follow/source_log.h"
#include "model/issue.h"

namespace vo28::follow {
namespace {

// Returns an owned copy, so the result stays valid after the viewed text (often a row's column) is
// gone.
std::string trim(std::string_view s) { return std::string(TrimSpace(s)); }

// Real orders only: a blank environment is real, the three simulated labels are not.
constexpr const char* kRealOnly = "LOWER(TRIM(COALESCE(o.bet_env, ''))) NOT IN ('sim', '模拟', '模拟投注')";

// COALESCE makes an empty table give 0. The table name is formatted into the SQL text, so callers
// pass only fixed literal names. An error from row iteration is returned even when a value was
// already read.
Result<std::int64_t> maxID(const Context& ctx, db::DB& db, const char* table) {
  auto r = db.Query(ctx, fmt::format("SELECT COALESCE(MAX(id), 0) FROM {}", table));
  if (!r.ok()) return r.err;
  std::int64_t v = 0;
  if (r.value.Next()) v = r.value.Int(0);
  if (auto e = r.value.Err()) return e;
  return v;
}

// user id -> trimmed, lower-cased follow mode of the newest row of that user.
std::map<std::int64_t, std::string> readModes(const Context& ctx, db::DB& db, const char* sql) {
  // A failed query gives an empty map, so every user then counts as following. Rows arrive in the
  // order of the query and later rows overwrite earlier ones; with ORDER BY id this makes the
  // newest row of a user win.
  std::map<std::int64_t, std::string> out;
  auto r = db.Query(ctx, sql);
  if (!r.ok()) return out;
  while (r.value.Next()) out[r.value.Int(0)] = ToLowerASCII(TrimSpace(r.value.Text(1)));
  return out;
}

}  // namespace

// Example: "99" < "100" because 2 characters are fewer than 3, while "120" < "130" falls through
// to the byte comparison.
bool FollowSummaryStore::IssueLess::operator()(const std::string& a, const std::string& b) const {
  // Normalised issues: digits without leading zeros, so the shorter is the smaller.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Rows are folded into groups_ as they are read and last_source_id_ moves with each row, so a
// failure midway leaves a partial read behind; Query clears the groups after an error for that
// reason.
Error FollowSummaryStore::readSources(const Context& ctx, db::DB& db) {
  auto top = maxID(ctx, db, "external_bet_orders");
  if (!top.ok()) return top.err;
  if (top.value < last_source_id_) {  // another database file: start over
    groups_.clear();
    source_floor_.clear();
    last_source_id_ = 0;
  }
  auto r = db.Query(ctx,
                    "SELECT id, source, local_issue, platform_user_id, bet_amount FROM external_bet_orders "
                    "WHERE id > ? ORDER BY id",
                    {static_cast<long long>(last_source_id_)});
  if (!r.ok()) return r.err;
  while (r.value.Next()) {
    // The resume point only moves forward, so the next call asks for rows strictly after the
    // highest id already folded in.
    last_source_id_ = std::max(last_source_id_, r.value.Int(0));
    std::string issue = model::normalizeIssue(r.value.Text(2));
    // A row whose issue normalises to nothing is skipped, but the resume point has already passed
    // it, so it is never read again.
    if (issue.empty()) continue;
    std::string source = trim(r.value.Text(1));
    // A late row of an issue older than the floor prune set for its source is dropped, so a pruned
    // group is not rebuilt with only part of its orders.
    if (auto f = source_floor_.find(source); f != source_floor_.end() && IssueLess{}(issue, f->second)) continue;
    Group& g = groups_[{std::move(source), issue}];
    // users is a set, so many orders of one user count once in Users, while orders and amount
    // count every row.
    g.users.insert(r.value.Int(3));
    ++g.orders;
    // An amount that does not parse as cents adds 0, but the row still counts as an order.
    g.amount += ParseCents(r.value.Text(4)).value_or(0);
  }
  return r.value.Err();
}

// Unlike readSources, rows first go into a local map and are merged only once iteration finished
// without error, so on failure own_ and last_own_id_ stay as they were and the same rows are read
// again next call.
Error FollowSummaryStore::readOwn(const Context& ctx, db::DB& db) {
  auto top = maxID(ctx, db, "ai_auto_bet_orders");
  if (!top.ok()) return top.err;
  if (top.value < last_own_id_) {
    own_.clear();
    own_floor_.clear();
    last_own_id_ = 0;
  }
  auto r = db.Query(ctx,
                    fmt::format("SELECT o.id, o.account_id, o.issue, o.amount FROM ai_auto_bet_orders o "
                                "WHERE o.id > ? AND {} ORDER BY o.id",
                                kRealOnly),
                    {static_cast<long long>(last_own_id_)});
  if (!r.ok()) return r.err;
  std::int64_t seen = last_own_id_;
  std::map<std::pair<std::int64_t, std::string>, Own> added;
  while (r.value.Next()) {
    seen = std::max(seen, r.value.Int(0));
    Own& o = added[{r.value.Int(1), model::normalizeIssue(r.value.Text(2))}];
    ++o.orders;
    o.amount += ParseCents(r.value.Text(3)).value_or(0);
  }
  if (auto e = r.value.Err()) return e;
  // Taken over only after a complete read, so a failed read is simply repeated next time.
  std::set<std::string> shown;  // issues with a group: their own orders are kept whatever their age
  // The set is only needed when a floor exists, because the age test below only applies then.
  if (!own_floor_.empty()) {
    for (const auto& [g, _] : groups_) shown.insert(g.second);
  }
  for (const auto& [k, v] : added) {
    // Example: with own_floor_ "500", rows of issue "480" are dropped unless some source still
    // holds a group for "480". An empty floor means prune has not cut yet, and everything is kept.
    if (!own_floor_.empty() && IssueLess{}(k.second, own_floor_) && !shown.count(k.second)) continue;
    Own& o = own_[k.second][k.first];
    o.orders += v.orders;
    o.amount += v.amount;
  }
  last_own_id_ = seen;
  return {};
}

Result<std::vector<FollowSummaryRow>> FollowSummaryStore::Query(const Context& ctx, db::DB& db,
                                                                std::string_view filter, int limit) {
  // Held for the whole refresh, so two page refreshes cannot interleave the incremental reads and
  // double-count rows.
  std::lock_guard lk(mu_);
  // Source rows are taken over as they are read; after a failure the store starts over at
  // the next call rather than keep half a read.
  if (auto e = readSources(ctx, db)) {
    groups_.clear();
    last_source_id_ = 0;
    return e;
  }
  (void)readOwn(ctx, db);  // best effort: a failure leaves the own totals as they were
  prune();

  auto tg_modes = readModes(ctx, db, "SELECT tg_user_id, bet_mode FROM tg_users ORDER BY id");
  auto mv_modes = readModes(ctx, db, "SELECT user_id, bet_mode FROM mv_users ORDER BY user_id");
  std::map<std::int64_t, std::string> account_modes;
  // A failed read leaves the map empty, so no own totals attach to any group in this refresh.
  if (auto r = db.Query(ctx, "SELECT id, bet_mode FROM accounts"); r.ok()) {
    while (r.value.Next()) account_modes[r.value.Int(0)] = ToLowerASCII(TrimSpace(r.value.Text(1)));
  }
  std::map<std::string, Own> own_by_key;  // "tg|issue" / "mv|issue"
  for (const auto& [issue, accounts] : own_) {
    for (const auto& [account, v] : accounts) {
      auto it = account_modes.find(account);
      if (it == account_modes.end()) continue;
      // Only accounts in bet mode "mv_bet" or "tg_bet" contribute. Their totals are summed under
      // "mv|issue" or "tg|issue", which matches the source and normalised issue of the group keys
      // below.
      const char* src = it->second == "mv_bet" ? "mv" : it->second == "tg_bet" ? "tg" : nullptr;
      if (!src) continue;
      Own& o = own_by_key[std::string(src) + "|" + issue];
      o.orders += v.orders;
      o.amount += v.amount;
    }
  }

  std::string f = trim(filter);
  std::vector<FollowSummaryRow> rows;
  for (const auto& [k, g] : groups_) {
    // The filter is compared exactly after trimming; a blank filter shows every source.
    if (!f.empty() && k.first != f) continue;
    FollowSummaryRow row;
    row.Source = k.first;
    row.Issue = k.second;
    row.Users = static_cast<int>(g.users.size());
    row.Orders = g.orders;
    row.Amount = g.amount;
    const auto& modes = k.first == "mv" ? mv_modes : tg_modes;
    for (std::int64_t uid : g.users) {
      // A user counts as reverse only for sources "mv" and "tg" with a mode of exactly "reverse".
      // Any other source, a user without a settings row or any other mode counts as following, so
      // FollowUsers plus ReverseUsers always equals Users.
      auto it = (k.first == "mv" || k.first == "tg") ? modes.find(uid) : modes.end();
      if (it != modes.end() && it->second == "reverse") {
        ++row.ReverseUsers;
      } else {
        ++row.FollowUsers;
      }
    }
    if (auto it = own_by_key.find(k.first + "|" + k.second); it != own_by_key.end()) {
      row.LocalOrders = it->second.orders;
      row.LocalAmount = it->second.amount;
    }
    rows.push_back(std::move(row));
  }
  // groups_ iterates by source and then issue, and the sort is stable, so rows of equal issue keep
  // source order: "mv" before "tg".
  std::stable_sort(rows.begin(), rows.end(), [](const FollowSummaryRow& a, const FollowSummaryRow& b) {
    return model::compareIssues(a.Issue, b.Issue) > 0;
  });
  // A limit of zero or below leaves the list uncut.
  if (limit > 0 && static_cast<int>(rows.size()) > limit) rows.resize(static_cast<std::size_t>(limit));
  return rows;
}

// Keeps the newest kFollowSummaryLimit issues of each source (the page never shows more), and
// own orders of the issues kept there or of the newest kFollowSummaryLimit issues of our own.
// It runs once the held issues are twice the bound, so its cost is spread over many refreshes.
void FollowSummaryStore::prune() {
  constexpr std::size_t keep = kFollowSummaryLimit;
  std::map<std::string, std::set<std::string, IssueLess>> by_source;
  for (const auto& [k, g] : groups_) by_source[k.first].insert(k.second);
  for (const auto& [source, issues] : by_source) {
    // Example with keep 200: a source holding 399 issues is left alone. At 400, index 200 of the
    // ascending set is the oldest of the newest 200; every group below it is erased, leaving 200,
    // so prune works only after the count has doubled.
    if (issues.size() < 2 * keep) continue;
    const std::string floor = *std::next(issues.begin(), static_cast<std::ptrdiff_t>(issues.size() - keep));
    const std::string& src = source;  // a structured binding is not captured by every compiler
    std::erase_if(groups_, [&](const auto& e) { return e.first.first == src && IssueLess{}(e.first.second, floor); });
    // Recorded so readSources drops late rows below it instead of rebuilding an erased group.
    source_floor_[source] = floor;
  }
  std::set<std::string> shown;
  for (const auto& [k, g] : groups_) shown.insert(k.second);
  // own_ is ordered by IssueLess, so the pointers come out ascending and the index below picks the
  // oldest of the newest keep issues.
  std::vector<const std::string*> own_issues;  // those without a group, ascending
  for (const auto& [issue, accounts] : own_) {
    if (!shown.count(issue)) own_issues.push_back(&issue);
  }
  if (own_issues.size() < 2 * keep) return;
  own_floor_ = *own_issues[own_issues.size() - keep];
  // Own entries of an issue that still has a source group stay, whatever their age, so a shown row
  // keeps its local totals.
  std::erase_if(own_, [&](const auto& e) { return IssueLess{}(e.first, own_floor_) && !shown.count(e.first); });
}

// Counts one entry per group plus one per (issue, account) own entry, under the same mutex as
// Query.
std::size_t FollowSummaryStore::KeptEntries() {
  std::lock_guard lk(mu_);
  std::size_t n = groups_.size();
  for (const auto& [issue, accounts] : own_) n += accounts.size();
  return n;
}

// The SQL is formatted once, with the fixed detail limit, into a function-level static.
Result<std::vector<FollowDetailRow>> queryFollowDetails(const Context& ctx, db::DB& db, std::string_view source,
                                                        std::string_view issue) {
  // The user's settings come from the newest row of that user on the order's platform.
  static const std::string sql = fmt::format(R"(
    SELECT e.source, e.local_issue, e.issue, e.platform_user_id, e.account, e.game_type, e.play_type,
           e.play_subtype, e.play_path, e.bet_amount, e.play_item_rate, e.created_at_raw,
           m.nick_name, m.account, m.tg_account, m.bet_mode, m.bet_ratio,
           t.full_name, t.username, t.bet_mode, t.bet_ratio
    FROM external_bet_orders e
    LEFT JOIN mv_users m ON e.source = 'mv' AND m.user_id = e.platform_user_id
    LEFT JOIN tg_users t ON e.source = 'tg' AND t.id = (
      SELECT t2.id FROM tg_users t2 WHERE t2.tg_user_id = e.platform_user_id ORDER BY t2.id DESC LIMIT 1)
    WHERE e.source = ? AND (e.local_issue = ? OR e.issue = ?)
    ORDER BY e.platform_user_id, e.created_at_raw, e.id
    LIMIT {})",
                                             kFollowDetailLimit);
  // The issue is matched both as the normalised local issue and as the trimmed raw platform issue,
  // since a row may carry either.
  auto r = db.Query(ctx, sql, {std::string(source), model::normalizeIssue(issue), trim(issue)});
  if (!r.ok()) return r.err;
  std::vector<FollowDetailRow> out;
  while (r.value.Next()) {
    auto& q = r.value;
    FollowDetailRow d;
    d.Source = trim(source);
    d.Issue = trim(q.Text(1));
    // Rows without a local issue show the platform's issue instead.
    if (d.Issue.empty()) d.Issue = trim(q.Text(2));
    d.UserID = q.Int(3);
    const bool mv = d.Source == "mv";
    std::string order_account = trim(q.Text(4));
    // Columns 12 to 16 come from the mv_users join and 17 to 20 from the tg_users join. Names fall
    // back to the account text on the order when the join found nothing or left them blank.
    d.DisplayName = trim(mv ? q.Text(12) : q.Text(17));
    d.UserName = trim(mv ? q.Text(13) : q.Text(18));
    if (d.DisplayName.empty()) d.DisplayName = order_account;
    if (d.UserName.empty()) d.UserName = order_account;
    d.TGAccount = mv ? trim(q.Text(14)) : "";
    d.Account = order_account;
    // The join that matched is told by a NULL mode, not blank text. A matched user with a blank
    // mode gets ModeRaw "" and shows "-", the same as an unmatched one.
    bool has_mv = !q.IsNull(15), has_tg = !q.IsNull(19);
    d.ModeRaw = ToLowerASCII(TrimSpace(has_mv ? q.Text(15) : has_tg ? q.Text(19) : ""));
    d.Mode = d.ModeRaw.empty() ? "-" : d.ModeRaw == "reverse" ? "反投" : "跟投";
    d.Ratio = has_mv ? formatBetRatioPercent(q.Text(16)) : has_tg ? formatBetRatioPercent(q.Text(20)) : "";
    d.PlayTypeRaw = trim(q.Text(6));
    d.PlaySubtype = trim(q.Text(7));
    d.Play = d.PlaySubtype.empty() ? d.PlayTypeRaw : d.PlayTypeRaw + " " + d.PlaySubtype;
    d.PlayPath = trim(q.Text(8));
    d.GameType = trim(q.Text(5));
    d.Content = d.PlayPath.empty() ? d.GameType : d.PlayPath;
    d.Amount = trim(q.Text(9));
    d.Rate = trim(q.Text(10));
    d.Time = trim(q.Text(11));
    // An amount that does not parse gives 0 here, while Amount keeps the text as stored.
    d.BetAmount = ParseCents(d.Amount).value_or(0);
    out.push_back(std::move(d));
  }
  // Rows read before an iteration error are returned together with that error.
  return Result<std::vector<FollowDetailRow>>(std::move(out), r.value.Err());
}

Result<std::vector<FollowLocalRow>> queryFollowLocalDetails(const Context& ctx, db::DB& db, std::string_view source,
                                                            std::string_view issue) {
  // Any source other than "tg" is treated as the partner mode "mv_bet".
  const std::string mode = TrimSpace(source) == "tg" ? "tg_bet" : "mv_bet";
  const std::string want = trim(issue);
  // The issue matches as trimmed text or, for stored issues made only of digits, as an integer
  // equal to this number, so a stored "0500" matches a request of "500". Without a number the
  // parameter is NULL, the integer test never holds, and only the text match remains. Orders
  // without an account row fail the bet_mode test and are left out.
  auto num = model::issueNumber(issue);
  static const std::string sql = fmt::format(R"(
    SELECT o.account_id, a.username, o.key_code, o.amount, o.odds, o.created_at, o.issue
    FROM ai_auto_bet_orders o LEFT JOIN accounts a ON a.id = o.account_id
    WHERE LOWER(TRIM(a.bet_mode)) = ? AND {}
      AND (TRIM(o.issue) = ? OR (TRIM(o.issue) <> '' AND TRIM(o.issue) NOT GLOB '*[^0-9]*'
                                 AND CAST(TRIM(o.issue) AS INTEGER) = ?))
    ORDER BY o.id
    LIMIT {})",
                                             kRealOnly, kFollowDetailLimit);
  auto r = db.Query(ctx, sql, {mode, want, num ? db::Arg(static_cast<long long>(*num)) : db::Arg(nullptr)});
  if (!r.ok()) return r.err;
  std::vector<FollowLocalRow> out;
  while (r.value.Next()) {
    auto& q = r.value;
    FollowLocalRow l;
    l.AccountID = q.Int(0);
    l.Account = q.IsNull(1) ? std::to_string(l.AccountID) : q.Text(1);
    l.Content = trim(q.Text(2));
    l.Play = api::PlaceBetKeyCodeCN(l.Content);
    l.Amount = trim(q.Text(3));
    l.Odds = trim(q.Text(4));
    l.Time = trim(q.Text(5));
    l.Issue = trim(q.Text(6));
    out.push_back(std::move(l));
  }
  return Result<std::vector<FollowLocalRow>>(std::move(out), r.value.Err());
}

// The total covers only the rows passed in, so it follows whatever filter and limit produced them.
std::string followSummaryHint(std::string_view filter, const std::vector<FollowSummaryRow>& rows) {
  Cents sum = 0;
  for (const auto& r : rows) sum += r.Amount;
  return fmt::format("{}：共 {} 期，源金额合计 {}（选中某一期看明细）", followSourceLabel(filter), rows.size(), FormatCents(sum));
}

// "-" stands for no users counted, so a group with no users shows a dash instead of zero counts.
std::string followDetailHint(const FollowSummaryRow& row) {
  std::string modes = "-";
  if (row.FollowUsers > 0 || row.ReverseUsers > 0) {
    modes = fmt::format("跟投 {} 人 / 反投 {} 人", row.FollowUsers, row.ReverseUsers);
  }
  return fmt::format("{} 期号 {}：网站 {} 人（{}）下 {} 注共 {} 元\xE3\x80\x80→\xE3\x80\x80我们下 {} 注共 {} 元",
                     followSourceLabel(row.Source), row.Issue, row.Users, modes, row.Orders,
                     formatFollowAmount(row.Amount), row.LocalOrders, formatFollowAmount(row.LocalAmount));
}

// The comparison is strict against one nanosecond under a second: a gap of exactly 1,000,000,000
// ns is due, while 999,999,999 ns is not.
bool followReportRefreshDue(std::optional<std::chrono::steady_clock::time_point> last,
                            std::chrono::steady_clock::time_point now) {
  return !last || now - *last > std::chrono::nanoseconds(999'999'999);
}

}  // namespace vo28::follow
