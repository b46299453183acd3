#include "betting/send_ledger.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {
std::string lt(std::string_view t) { return ToUpperASCII(TrimSpace(t)); }
std::string plane(std::string_view p) { return std::string(TrimSpace(p)); }

SendState stateOf(std::string_view s) {
  if (s == "placed") return SendState::Placed;
  if (s == "unknown") return SendState::Unknown;
  if (s == "failed") return SendState::Failed;
  return SendState::Sending;
}

// [{"code": "DX1", "cents": 1000, "odds": "1.98"}, ...]
Result<std::string> itemsJSON(const std::vector<api::ConfirmBetItem>& items) {
  auto arr = nlohmann::json::array();
  for (const auto& it : items) {
    auto cents = ParseCents(it.Amount);
    if (!cents) return Error::New("send records: amount not readable: " + std::string(CutUTF8(it.Amount, 40)));
    arr.push_back({{"code", ToUpperASCII(TrimSpace(it.KeyCode))},
                   {"cents", *cents},
                   {"odds", std::string(TrimSpace(it.Odds))}});
  }
  return arr.dump();
}
}  // namespace

std::string_view SendStateCode(SendState s) {
  switch (s) {
    case SendState::Sending: return "sending";
    case SendState::Placed: return "placed";
    case SendState::Unknown: return "unknown";
    case SendState::Failed: return "failed";
  }
  return "sending";
}

Result<bool> SendLedger::Claim(const Context& ctx, const SendKey& k, std::string_view betNum,
                               const std::vector<api::ConfirmBetItem>& items) {
  if (!db_) return Error::New("send records: no database");
  auto issue = model::normalizeIssue(k.Issue);
  if (k.AccountID <= 0 || issue.empty()) return Error::New("send records: account or issue missing");
  auto js = itemsJSON(items);
  if (js.err) return js.err;
  // One statement: a new claim, or the take-over of a failed one; any other existing claim
  // leaves the row unchanged and reports no change.
  auto r = db_->Exec(ctx,
                     "INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, bet_num, state, items_json) "
                     "VALUES(?, ?, ?, ?, ?, ?, 'sending', ?) "
                     "ON CONFLICT(account_id, lottery_type, issue, plane, part) DO UPDATE SET "
                     "state = 'sending', bet_num = excluded.bet_num, items_json = excluded.items_json, detail = '', "
                     "updated_at = datetime('now') "
                     "WHERE bet_send_records.state = 'failed'",
                     {k.AccountID, lt(k.LotteryType), issue, plane(k.Plane), plane(k.Part), std::string(betNum),
                      js.value});
  if (!r.ok()) return r.err;
  return r.value.rows_affected > 0;
}

Error SendLedger::Finish(const Context& ctx, const SendKey& k, SendState state, std::string_view detail) {
  if (!db_) return Error::New("send records: no database");
  auto r = db_->Exec(ctx,
                     "UPDATE bet_send_records SET state = ?, detail = ?, updated_at = datetime('now') "
                     "WHERE account_id = ? AND lottery_type = ? AND issue = ? AND plane = ? AND part = ?",
                     {std::string(SendStateCode(state)), std::string(CutUTF8(detail, 500)), k.AccountID,
                      lt(k.LotteryType), model::normalizeIssue(k.Issue), plane(k.Plane), plane(k.Part)});
  return r.err;
}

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
    if (!skip.empty() && pl == skip) continue;
    auto part = rows.value.Text(1);
    auto st = stateOf(rows.value.Text(2));
    auto js = rows.value.Text(3);
    if (TrimSpace(js).empty()) continue;  // a claim from before items were kept
    auto arr = nlohmann::json::parse(js, nullptr, false);
    if (arr.is_discarded() || !arr.is_array()) return Error::New("send records: items not readable");
    for (const auto& e : arr) {
      if (!e.is_object() || !e.contains("code") || !e["code"].is_string() || !e.contains("cents") ||
          !e["cents"].is_number_integer()) {
        return Error::New("send records: items not readable");
      }
      ClaimedItem it;
      it.Plane = pl;
      it.Part = part;
      it.KeyCode = e["code"].get<std::string>();
      it.Amount = e["cents"].get<std::int64_t>();
      if (e.contains("odds") && e["odds"].is_string()) it.Odds = e["odds"].get<std::string>();
      it.State = st;
      out.push_back(std::move(it));
    }
  }
  if (auto e = rows.value.Err()) return e;
  return out;
}

}  // namespace vo28::betting
