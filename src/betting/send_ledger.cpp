/*
 * The send records: one row per account, upper-cased lottery type, normalised issue, trimmed plane
 * and part, which a sender claims before a bet goes out so the same key is never sent twice. Claim
 * writes a "sending" row in one statement, Finish closes it, and the look-up writes (RecordLookUp,
 * SettleOpen) move a row only while it is still open and, for look-ups, while its stored items are
 * still the text the caller read; a caller with a stale read changes nothing and gets false.
 * SettleWithOrders settles a claim and writes its order rows and settings in one transaction. A
 * per-account counter, raised after each Claim write, lets readers tell whether a claim may have
 * opened since they last looked.
 */
#include "betting/send_ledger.h"

#include "betting/bet_guards.h"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {
// Lottery types are trimmed and upper-cased before every read and write, so " xy " and "XY" name
// the same row.
std::string lt(std::string_view t) { return ToUpperASCII(TrimSpace(t)); }
// Planes and parts are only trimmed; their case is kept, so "Main" and "main" are different keys.
std::string plane(std::string_view p) { return std::string(TrimSpace(p)); }

// Any text other than the three settled codes, an empty one included, reads as Sending.
SendState stateOf(std::string_view s) {
  if (s == "placed") return SendState::Placed;
  if (s == "unknown") return SendState::Unknown;
  if (s == "failed") return SendState::Failed;
  return SendState::Sending;
}

// [{"code": "DX1", "cents": 1000, "odds": "1.98"}, ...]
Result<std::string> itemsJSON(const std::vector<api::ConfirmBetItem>& items, bool strict = true) {
  auto arr = nlohmann::json::array();
  for (const auto& it : items) {
    auto cents = ParseCents(it.Amount);
    // In the lenient mode an item whose amount does not parse is left out of the stored array
    // instead of failing the whole list.
    if (!cents && !strict) continue;
    if (!cents) return Error::New("send records: amount not readable: " + std::string(CutUTF8(it.Amount, 40)));
    // Amounts are stored as integer cents and codes upper-cased, the same shape LedgerItemsJSON
    // writes, so items read back and written again keep their form.
    arr.push_back({{"code", ToUpperASCII(TrimSpace(it.KeyCode))},
                   {"cents", *cents},
                   {"odds", std::string(TrimSpace(it.Odds))}});
  }
  return arr.dump();
}

// The stored items; entries that do not read are an error (the claim cannot be matched).
Result<std::vector<LedgerItem>> parseItems(std::string_view js) {
  std::vector<LedgerItem> out;
  // Parsed without exceptions: bad text gives a discarded value, which is reported as an error.
  auto arr = nlohmann::json::parse(js, nullptr, false);
  if (arr.is_discarded() || !arr.is_array()) return Error::New("send records: items not readable");
  // A flag counts only when present as a JSON boolean true; a missing, false or non-boolean value
  // reads as not set.
  auto flag = [](const nlohmann::json& e, const char* name) {
    return e.contains(name) && e[name].is_boolean() && e[name].get<bool>();
  };
  for (const auto& e : arr) {
    // One entry without a string code or an integer cents fails the whole list; odds are optional
    // and stay empty when missing or not a string.
    if (!e.is_object() || !e.contains("code") || !e["code"].is_string() || !e.contains("cents") ||
        !e["cents"].is_number_integer()) {
      return Error::New("send records: items not readable");
    }
    LedgerItem it;
    it.Item.KeyCode = e["code"].get<std::string>();
    // The amount is rebuilt as text from the stored cents, so a round trip through the record
    // gives the form FormatCentsTrim writes.
    it.Item.Amount = FormatCentsTrim(e["cents"].get<std::int64_t>());
    if (e.contains("odds") && e["odds"].is_string()) it.Item.Odds = e["odds"].get<std::string>();
    it.Found = flag(e, "found");
    it.Missing = flag(e, "missing");
    it.AnyOdds = flag(e, "anyOdds");
    out.push_back(std::move(it));
  }
  return out;
}
}  // namespace

// Writes look-up items: the same code, cents and odds as itemsJSON, an unreadable amount as 0
// cents instead of being dropped, and each flag only when it is true.
std::string LedgerItemsJSON(const std::vector<LedgerItem>& items) {
  auto arr = nlohmann::json::array();
  for (const auto& it : items) {
    nlohmann::json e = {{"code", ToUpperASCII(TrimSpace(it.Item.KeyCode))},
                        {"cents", ParseCents(it.Item.Amount).value_or(0)},
                        {"odds", std::string(TrimSpace(it.Item.Odds))}};
    if (it.Found) e["found"] = true;
    if (it.Missing) e["missing"] = true;
    if (it.AnyOdds) e["anyOdds"] = true;
    arr.push_back(std::move(e));
  }
  return arr.dump();
}

// These texts are the ones the SQL statements below compare against; a value outside the enum
// falls back to "sending".
std::string_view SendStateCode(SendState s) {
  switch (s) {
    case SendState::Sending: return "sending";
    case SendState::Placed: return "placed";
    case SendState::Unknown: return "unknown";
    case SendState::Failed: return "failed";
  }
  return "sending";
}

namespace {
// A new claim, or the take-over of a failed one; any other existing claim leaves the row
// unchanged and reports no change. A claim found missing after its draw is never taken over:
// nothing is sent again for it.
constexpr const char* kClaimSQL =
    "INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, bet_num, state, items_json, detail, "
    "site_issue, on_placed) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(account_id, lottery_type, issue, plane, part) DO UPDATE SET "
    "state = excluded.state, bet_num = excluded.bet_num, items_json = excluded.items_json, "
    "detail = excluded.detail, site_issue = excluded.site_issue, on_placed = excluded.on_placed, "
    "updated_at = datetime('now') "
    "WHERE bet_send_records.state = 'failed' AND bet_send_records.detail <> 'not found after draw'";

// Per account, how many claims may have opened so far (see OpenedVersion).
std::mutex g_opened_mu;
// Shared by every SendLedger in the process; counts only rise and entries are never removed.
std::unordered_map<std::int64_t, std::uint64_t> g_opened;

void claimOpened(std::int64_t accountID) {
  std::lock_guard lk(g_opened_mu);
  ++g_opened[accountID];
}
}  // namespace

// 0 for an account with no Claim in this process. A reader compares it with a value taken earlier:
// equal means no Claim write for the account ran in between, failed writes included, since the
// counter rises before the result is checked. ClaimSimulated never raises it; its rows are placed,
// never open.
std::uint64_t SendLedger::OpenedVersion(std::int64_t accountID) {
  std::lock_guard lk(g_opened_mu);
  auto it = g_opened.find(accountID);
  return it == g_opened.end() ? 0 : it->second;
}

// An `expect` key is written only when the setting has one; without it ApplySettings only inserts
// a missing key.
std::string PlacedRecordJSON(const PlacedRecord& r) {
  auto settings = nlohmann::json::array();
  for (const auto& s : r.Settings) {
    nlohmann::json e = {{"key", s.Key}, {"value", s.Value}};
    if (s.Expect) e["expect"] = *s.Expect;
    settings.push_back(std::move(e));
  }
  nlohmann::json j = {{"lottery_type", r.LotteryType}, {"bet_env", r.BetEnv}, {"follow_mode", r.FollowMode},
                      {"source_user", r.SourceUser}, {"settings", std::move(settings)}};
  return j.dump();
}

// Empty text gives no record (a claim of an own plan). Fields that are missing or not strings read
// as empty. A settings entry that is not an object or has no key rejects the whole record, and a
// missing or non-array settings field gives no settings.
std::optional<PlacedRecord> ParsePlacedRecord(std::string_view json) {
  if (TrimSpace(json).empty()) return std::nullopt;
  auto j = ParseJSONText(json);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto text = [&](const nlohmann::json& o, const char* k) -> std::string {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  PlacedRecord r;
  r.LotteryType = text(j, "lottery_type");
  r.BetEnv = text(j, "bet_env");
  r.FollowMode = text(j, "follow_mode");
  r.SourceUser = text(j, "source_user");
  if (auto it = j.find("settings"); it != j.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_object() || text(e, "key").empty()) return std::nullopt;
      SettingOnPlaced s{text(e, "key"), std::nullopt, text(e, "value")};
      if (auto x = e.find("expect"); x != e.end() && x->is_string()) s.Expect = x->get<std::string>();
      r.Settings.push_back(std::move(s));
    }
  }
  return r;
}

// True when this call took the key (a new row, or a failed one taken over); false when another
// claim already holds it. It needs an account above 0, an issue that normalises to something, and
// amounts that all read; otherwise nothing is written and the counter does not move.
Result<bool> SendLedger::Claim(const Context& ctx, const SendKey& k, std::string_view betNum,
                               const std::vector<api::ConfirmBetItem>& items, const PlacedRecord* record) {
  if (!db_) return Error::New("send records: no database");
  // The key uses the normalised issue, while site_issue keeps the site's trimmed text so the
  // site's own form is still at hand.
  auto issue = model::normalizeIssue(k.Issue);
  if (k.AccountID <= 0 || issue.empty()) return Error::New("send records: account or issue missing");
  auto js = itemsJSON(items);
  if (js.err) return js.err;
  // One statement, so two senders of one key can never both hold it.
  auto r = db_->Exec(ctx, kClaimSQL,
                     {k.AccountID, lt(k.LotteryType), issue, plane(k.Plane), plane(k.Part), std::string(betNum),
                      std::string("sending"), js.value, std::string(), std::string(TrimSpace(k.Issue)),
                      record ? PlacedRecordJSON(*record) : std::string()});
  // After the write: a reader that took the version before it reads again.
  claimOpened(k.AccountID);
  if (!r.ok()) return r.err;
  // No rows change when the conflict update's WHERE turns the takeover down, which is how a held
  // key reads as false.
  return r.value.rows_affected > 0;
}

// Only a row still in "sending" moves. A second Finish, or one after a look-up already settled the
// row, changes nothing and still returns no error. The detail is cut to 500 characters.
Error SendLedger::Finish(const Context& ctx, const SendKey& k, SendState state, std::string_view detail) {
  if (!db_) return Error::New("send records: no database");
  auto r = db_->Exec(ctx,
                     "UPDATE bet_send_records SET state = ?, detail = ?, updated_at = datetime('now') "
                     "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND plane = ? AND part = ? "
                     "AND state = 'sending'",
                     {std::string(SendStateCode(state)), std::string(CutUTF8(detail, 500)), k.AccountID,
                      lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane), plane(k.Part)});
  return r.err;
}

// No value on a missing database, a failed query or no row, so callers cannot tell a read error
// from an absent claim.
std::optional<SendState> SendLedger::StateOf(const Context& ctx, const SendKey& k) {
  if (!db_) return std::nullopt;
  auto rows = db_->Query(ctx,
                         "SELECT state FROM bet_send_records WHERE account_id = ? AND lottery_type = ? AND issue = ? "
                         "AND plane = ? AND part = ?",
                         {k.AccountID, lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane),
                          plane(k.Part)});
  if (!rows.ok() || !rows.value.Next()) return std::nullopt;
  return stateOf(rows.value.Text(0));
}

// Planes with any claim of the issue that is not failed; a plane claimed in several parts appears
// once. Unlike the other reads, a missing database gives an empty set rather than an error.
Result<std::set<std::string>> SendLedger::ClaimedPlanes(const Context& ctx, std::int64_t id,
                                                        std::string_view lotteryType, std::string_view issue) {
  std::set<std::string> out;
  if (!db_) return out;
  auto rows = db_->Query(ctx,
                         "SELECT plane FROM bet_send_records WHERE account_id = ? AND lottery_type = ? AND issue = ? "
                         "AND state <> 'failed'",
                         {id, lt(lotteryType), model::normalizeIssue(issue)});
  if (!rows.ok()) return rows.err;
  while (rows.value.Next()) out.insert(rows.value.Text(0));
  if (auto e = rows.value.Err()) return e;
  return out;
}

// Items of every claim that still counts (sending, unknown or placed), one entry per item, in
// claim order. A blank issue gives an empty list, and one unreadable item list fails the whole
// read.
Result<std::vector<ClaimedItem>> SendLedger::SentItems(const Context& ctx, std::int64_t accountID,
                                                       std::string_view lotteryType, std::string_view issue,
                                                       std::string_view excludePlane) {
  std::vector<ClaimedItem> out;
  if (!db_) return Error::New("send records: no database");
  auto n = model::normalizeIssue(issue);
  if (n.empty()) return out;
  // Claims store the normalised issue, so equal text is equal number; the unique index's
  // (account, lottery type, issue) prefix serves the read.
  auto rows = db_->Query(ctx,
                         "SELECT plane, part, state, items_json FROM bet_send_records "
                         "WHERE account_id = ? AND lottery_type = ? AND issue = ? "
                         "AND state IN ('sending', 'unknown', 'placed') ORDER BY id",
                         {accountID, lt(lotteryType), n});
  if (!rows.ok()) return rows.err;
  const std::string skip = plane(excludePlane);
  while (rows.value.Next()) {
    auto pl = rows.value.Text(0);
    // The skipped plane is compared after trimming; an empty `excludePlane` skips nothing.
    if (!skip.empty() && pl == skip) continue;
    auto part = rows.value.Text(1);
    auto st = stateOf(rows.value.Text(2));
    auto js = rows.value.Text(3);
    if (TrimSpace(js).empty()) {
      // A claim from before items were kept: what it sent is not known, so all of it counts.
      ClaimedItem it;
      it.Plane = pl;
      it.Part = part;
      it.State = st;
      it.Itemless = true;
      out.push_back(std::move(it));
      continue;
    }
    auto items = parseItems(js);
    if (items.err) return items.err;
    for (const auto& e : items.value) {
      ClaimedItem it;
      it.Plane = pl;
      it.Part = part;
      it.KeyCode = e.Item.KeyCode;
      // Cents come from the rebuilt amount text; one that does not parse counts as 0.
      it.Amount = ParseCents(e.Item.Amount).value_or(0);
      it.Odds = e.Item.Odds;
      it.State = st;
      out.push_back(std::move(it));
    }
  }
  if (auto e = rows.value.Err()) return e;
  return out;
}

// Runs inside the caller's transaction and writes the row already "placed", with detail "sim", an
// empty bet number and no placed record. Since only failed rows are taken over, a second simulated
// or real claim of the same key returns false.
Result<bool> SendLedger::ClaimSimulated(db::Tx& tx, const SendKey& k, const std::vector<api::ConfirmBetItem>& items) {
  auto issue = model::normalizeIssue(k.Issue);
  // A record without an issue (or account) names no bet that could be placed twice.
  if (k.AccountID <= 0 || issue.empty()) return true;
  // A simulated amount that does not read is recorded as given but counts for nothing here.
  auto js = itemsJSON(items, false);
  if (js.err) return js.err;
  auto r = tx.Exec(kClaimSQL, {k.AccountID, lt(k.LotteryType), issue, plane(k.Plane), plane(k.Part), std::string(),
                               std::string("placed"), js.value, std::string("sim"), std::string(TrimSpace(k.Issue)),
                               std::string()});
  if (!r.ok()) return r.err;
  return r.value.rows_affected > 0;
}

// Every claim of the issue that is not failed, with its row id, its stored lottery type, the
// normalised issue and the site's issue. The item text is kept as read, the form RecordLookUp's
// match on items_json needs, beside the parsed items.
Result<std::vector<IssueClaim>> SendLedger::IssueClaims(const Context& ctx, std::int64_t accountID,
                                                        std::string_view lotteryType, std::string_view issue) {
  std::vector<IssueClaim> out;
  if (!db_) return Error::New("send records: no database");
  auto n = model::normalizeIssue(issue);
  if (n.empty()) return out;
  auto rows = db_->Query(ctx,
                         "SELECT id, plane, part, state, items_json, site_issue, lottery_type FROM bet_send_records "
                         "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND state <> 'failed' ORDER BY id",
                         {accountID, lt(lotteryType), n});
  if (!rows.ok()) return rows.err;
  while (rows.value.Next()) {
    IssueClaim c;
    c.ID = rows.value.Int(0);
    c.Key = SendKey{accountID, rows.value.Text(6), n, rows.value.Text(1), rows.value.Text(2)};
    c.State = stateOf(rows.value.Text(3));
    c.ItemsJSON = rows.value.Text(4);
    c.SiteIssue = std::string(TrimSpace(rows.value.Text(5)));
    if (TrimSpace(c.ItemsJSON).empty()) {
      c.Itemless = true;
    } else {
      auto items = parseItems(c.ItemsJSON);
      if (items.err) return items.err;
      c.Items = std::move(items.value);
    }
    out.push_back(std::move(c));
  }
  if (auto e = rows.value.Err()) return e;
  return out;
}

// Sets AnyOdds on every item of the claim. A missing row returns only the cursor's error, and an
// itemless claim is left as it is.
Error SendLedger::MarkOddsChanged(const Context& ctx, const SendKey& k) {
  if (!db_) return Error::New("send records: no database");
  const std::string issue = model::normalizeIssue(k.Issue);
  std::string js;
  {
    auto rows = db_->Query(ctx,
                           "SELECT items_json FROM bet_send_records WHERE account_id = ? AND lottery_type = ? AND "
                           "issue = ? AND plane = ? AND part = ?",
                           {k.AccountID, lt(k.LotteryType), issue, plane(k.Plane), plane(k.Part)});
    if (!rows.ok()) return rows.err;
    if (!rows.value.Next()) return rows.value.Err();
    js = rows.value.Text(0);
  }
  if (TrimSpace(js).empty()) return Error();
  auto items = parseItems(js);
  if (items.err) return items.err;
  for (auto& it : items.value) it.AnyOdds = true;
  // The write matches the item text just read: if another writer changed the items in between,
  // nothing changes and the call still returns no error.
  auto r = db_->Exec(ctx,
                     "UPDATE bet_send_records SET items_json = ?, updated_at = datetime('now') WHERE account_id = ? "
                     "AND lottery_type = ? AND issue = ? AND plane = ? AND part = ? AND items_json = ?",
                     {LedgerItemsJSON(items.value), k.AccountID, lt(k.LotteryType), issue, plane(k.Plane),
                      plane(k.Part), js});
  return r.err;
}

namespace {
// Look-up writes touch a claim only while it is open and its items are still the text the caller
// read, so of two look-ups working from one read only the first one moves the row.
constexpr const char* kLookUpOpenSQL =
    "UPDATE bet_send_records SET items_json = ?, detail = ?, updated_at = datetime('now') "
    "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND plane = ? AND part = ? "
    "AND state IN ('sending', 'unknown') AND items_json = ?";
constexpr const char* kLookUpSettleSQL =
    "UPDATE bet_send_records SET items_json = ?, detail = ?, state = ?, updated_at = datetime('now') "
    "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND plane = ? AND part = ? "
    "AND state IN ('sending', 'unknown') AND items_json = ?";

// Arguments in placeholder order: new items, detail, the state only when settling, then the five
// key columns and the old items. A settling call binds 3 SET values and then 6 WHERE values.
db::Args lookUpArgs(const SendKey& k, std::string_view oldItemsJSON, const std::vector<LedgerItem>& items,
                    std::optional<SendState> settleTo, std::string_view detail) {
  // An itemless claim keeps its empty items.
  std::string js = TrimSpace(oldItemsJSON).empty() && items.empty() ? std::string(oldItemsJSON) : LedgerItemsJSON(items);
  db::Args a{js, std::string(CutUTF8(detail, 500))};
  if (settleTo) a.push_back(std::string(SendStateCode(*settleTo)));
  for (auto& v : db::Args{k.AccountID, lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane),
                          plane(k.Part), std::string(oldItemsJSON)}) {
    a.push_back(std::move(v));
  }
  return a;
}
}  // namespace

// Inside the caller's transaction: true when the row moved, false when it was no longer open or
// its items had changed.
Result<bool> SendLedger::RecordLookUp(db::Tx& tx, const SendKey& k, std::string_view oldItemsJSON,
                                      const std::vector<LedgerItem>& items, std::optional<SendState> settleTo,
                                      std::string_view detail) {
  auto r = tx.Exec(settleTo ? kLookUpSettleSQL : kLookUpOpenSQL, lookUpArgs(k, oldItemsJSON, items, settleTo, detail));
  if (!r.ok()) return r.err;
  return r.value.rows_affected > 0;
}

// The same write on its own, without a transaction.
Result<bool> SendLedger::RecordLookUp(const Context& ctx, const SendKey& k, std::string_view oldItemsJSON,
                                      const std::vector<LedgerItem>& items, std::optional<SendState> settleTo,
                                      std::string_view detail) {
  if (!db_) return Error::New("send records: no database");
  auto r = db_->Exec(ctx, settleTo ? kLookUpSettleSQL : kLookUpOpenSQL,
                     lookUpArgs(k, oldItemsJSON, items, settleTo, detail));
  if (!r.ok()) return r.err;
  return r.value.rows_affected > 0;
}

// The key as one text, "id|TYPE|issue|plane|part", with the same normalising the queries use.
// Account 7, type " xy ", plane "main" and an empty part give "7|XY|<issue>|main|".
std::string ClaimText(const SendKey& k) {
  return fmt::format("{}|{}|{}|{}|{}", k.AccountID, ToUpperASCII(TrimSpace(k.LotteryType)),
                     model::normalizeIssue(k.Issue), TrimSpace(k.Plane), TrimSpace(k.Part));
}

// Open claims (sending or unknown) of one account in claim order, with the key columns as stored.
// Items are read leniently here: an entry that does not read is skipped instead of failing the
// list.
Result<std::vector<SendLedger::OpenClaim>> SendLedger::OpenClaims(const Context& ctx, std::int64_t accountID) {
  std::vector<OpenClaim> out;
  if (!db_) return Error::New("send records: no database");
  auto rows = db_->Query(ctx,
                         "SELECT lottery_type, issue, plane, part, state, items_json, "
                         "created_at < datetime('now', ?) FROM bet_send_records "
                         "WHERE account_id = ? AND state IN ('sending', 'unknown') ORDER BY id",
                         {fmt::format("-{} hours", kListsReach.count()), accountID});
  if (!rows.ok()) return rows.err;
  while (rows.value.Next()) {
    OpenClaim c;
    c.Key = SendKey{accountID, rows.value.Text(0), rows.value.Text(1), rows.value.Text(2), rows.value.Text(3)};
    c.State = stateOf(rows.value.Text(4));
    c.TooOld = rows.value.Int(6) != 0;
    auto js = rows.value.Text(5);
    if (!TrimSpace(js).empty()) {
      auto arr = nlohmann::json::parse(js, nullptr, false);
      if (arr.is_array()) {
        for (const auto& e : arr) {
          if (!e.is_object() || !e.contains("code") || !e["code"].is_string() || !e.contains("cents") ||
              !e["cents"].is_number_integer()) {
            continue;
          }
          api::ConfirmBetItem it;
          it.KeyCode = e["code"].get<std::string>();
          it.Amount = FormatCentsTrim(e["cents"].get<std::int64_t>());
          if (e.contains("odds") && e["odds"].is_string()) it.Odds = e["odds"].get<std::string>();
          c.Items.push_back(std::move(it));
        }
      }
    }
    out.push_back(std::move(c));
  }
  if (auto e = rows.value.Err()) return e;
  return out;
}

// Each account with an open claim, once, in ascending order.
Result<std::vector<std::int64_t>> SendLedger::AccountsWithOpenClaims(const Context& ctx) {
  std::vector<std::int64_t> out;
  if (!db_) return Error::New("send records: no database");
  auto rows = db_->Query(ctx,
                         "SELECT DISTINCT account_id FROM bet_send_records WHERE state IN ('sending', 'unknown') "
                         "ORDER BY account_id");
  if (!rows.ok()) return rows.err;
  while (rows.value.Next()) out.push_back(rows.value.Int(0));
  if (auto e = rows.value.Err()) return e;
  return out;
}

namespace {
// Unlike the look-up writes, this one moves an open claim whatever its items are.
constexpr const char* kSettleOpenSQL =
    "UPDATE bet_send_records SET state = ?, detail = ?, updated_at = datetime('now') "
    "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND plane = ? AND part = ? "
    "AND state IN ('sending', 'unknown')";
}  // namespace

// False when the claim is missing or already settled, so a second settler learns that it did
// nothing.
Result<bool> SendLedger::SettleOpen(db::Tx& tx, const SendKey& k, SendState state, std::string_view detail) {
  auto r = tx.Exec(kSettleOpenSQL, {std::string(SendStateCode(state)), std::string(CutUTF8(detail, 500)), k.AccountID,
                                    lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane), plane(k.Part)});
  if (!r.ok()) return r.err;
  return r.value.rows_affected > 0;
}

Result<bool> SendLedger::SettleOpen(const Context& ctx, const SendKey& k, SendState state, std::string_view detail) {
  if (!db_) return Error::New("send records: no database");
  auto r = db_->Exec(ctx, kSettleOpenSQL,
                     {std::string(SendStateCode(state)), std::string(CutUTF8(detail, 500)), k.AccountID,
                      lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane), plane(k.Part)});
  if (!r.ok()) return r.err;
  return r.value.rows_affected > 0;
}

// No value when the row is missing or its record is empty or does not read.
Result<std::optional<PlacedRecord>> SendLedger::RecordOf(db::Tx& tx, const SendKey& k) {
  auto rows = tx.Query(
      "SELECT on_placed FROM bet_send_records WHERE account_id = ? AND lottery_type = ? AND issue = ? AND plane = ? "
      "AND part = ?",
      {k.AccountID, lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane), plane(k.Part)});
  if (!rows.ok()) return rows.err;
  std::optional<PlacedRecord> out;
  if (rows.value.Next()) out = ParsePlacedRecord(rows.value.Text(0));
  if (auto e = rows.value.Err()) return e;
  return out;
}

Error SendLedger::ApplySettings(db::Tx& tx, const std::vector<SettingOnPlaced>& settings) {
  for (const auto& s : settings) {
    // A setting with an expected value is a compare-and-set that writes only over that value; one
    // without inserts only a missing key and never overwrites. In both cases a setting that does
    // not apply changes nothing and is no error.
    auto r = s.Expect ? tx.Exec("UPDATE app_settings SET value = ?, updated_at = datetime('now') "
                                "WHERE key = ? AND value = ?",
                                {s.Value, s.Key, *s.Expect})
                      : tx.Exec("INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
                                "ON CONFLICT(key) DO NOTHING",
                                {s.Key, s.Value});
    if (!r.ok()) return r.err;
  }
  return {};
}

Error SendLedger::RecordPlaced(db::Tx& tx, const SendKey& key, std::string_view lotteryType, std::string_view issue,
                               const std::vector<api::ConfirmBetItem>& items) {
  // A manual bet of the online-bet page is never in the order log.
  if (TrimSpace(key.Plane) == kManualBetPlane || items.empty()) return {};
  // The claim's own record names the columns its placer writes and the settings the bet
  // moves; a claim without one is a real bet of an own plan.
  auto record = RecordOf(tx, key);
  if (record.err) return record.err;
  PlacedRecord r;
  if (record.value) r = std::move(*record.value);
  // A record without a lottery type takes the claim's own, and one without a bet environment
  // counts as real.
  if (TrimSpace(r.LotteryType).empty()) r.LotteryType = std::string(lotteryType);
  if (TrimSpace(r.BetEnv).empty()) r.BetEnv = "real";
  if (auto e = InsertOrderRows(tx, key.AccountID, r.LotteryType, issue, r.BetEnv, r.FollowMode, r.SourceUser, items)) {
    return e;
  }
  // A second find of the same claim (the rest of a partly found bet) moves nothing again:
  // each setting is written only over the value it expects.
  return ApplySettings(tx, r.Settings);
}

// The settle step, the order rows and the settings commit together or not at all. When the settle
// step moves no row, nothing else is written, so an order is never logged for a claim another
// settler already closed.
Result<bool> SendLedger::SettleWithOrders(const Context& ctx, const std::function<Result<bool>(db::Tx&)>& settle,
                                          const SendKey& key, std::string_view lotteryType, std::string_view issue,
                                          const std::vector<api::ConfirmBetItem>& items) {
  if (!db_) return Error::New("send records: no database");
  auto tx = db_->Begin(ctx);
  if (!tx.ok()) return tx.err;
  auto open = settle(tx.value);
  if (open.err) return open.err;
  if (!open.value) return false;  // the transaction rolls back as it goes
  if (auto e = RecordPlaced(tx.value, key, lotteryType, issue, items)) return e;
  if (auto e = tx.value.Commit()) return e;
  return true;
}

// Moves an open claim to placed and writes its orders in one transaction; false when the claim was
// no longer open.
Result<bool> SendLedger::SettlePlaced(const Context& ctx, const SendKey& key, std::string_view detail,
                                      std::string_view lotteryType, std::string_view issue,
                                      const std::vector<api::ConfirmBetItem>& items) {
  return SettleWithOrders(
      ctx, [&](db::Tx& tx) { return SettleOpen(tx, key, SendState::Placed, detail); }, key, lotteryType, issue,
      items);
}

// True once a draw of the issue with a non-empty result is stored; an issue that is not a number
// gives false without an error.
Result<bool> SendLedger::IssueDrawn(const Context& ctx, std::int64_t accountID, std::string_view lotteryType,
                                    std::string_view issue) {
  if (!db_) return Error::New("send records: no database");
  auto n = model::issueNumber(issue);
  if (!n) return false;
  // The numeric draw index (account, upper-cased type, issue as an integer).
  auto rows = db_->Query(ctx,
                         "SELECT 1 FROM lottery_draws WHERE account_id = ? AND UPPER(TRIM(lottery_type)) = ? "
                         "AND CAST(TRIM(issue) AS INTEGER) = ? AND TRIM(COALESCE(open_result, '')) <> '' LIMIT 1",
                         {accountID, lt(lotteryType), *n});
  if (!rows.ok()) return rows.err;
  bool found = rows.value.Next();
  if (auto e = rows.value.Err()) return e;
  return found;
}

}  // namespace vo28::betting
