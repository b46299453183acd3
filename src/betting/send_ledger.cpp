#include "betting/send_ledger.h"

#include "core/format.h"
#include "db/db.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {
std::string lt(std::string_view t) { return ToUpperASCII(TrimSpace(t)); }
std::string plane(std::string_view p) { return std::string(TrimSpace(p)); }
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

Result<bool> SendLedger::Claim(const Context& ctx, const SendKey& k, std::string_view betNum) {
  if (!db_) return Error::New("send records: no database");
  auto issue = model::normalizeIssue(k.Issue);
  if (k.AccountID <= 0 || issue.empty()) return Error::New("send records: account or issue missing");
  // One statement: a new claim, or the take-over of a failed one; any other existing claim
  // leaves the row unchanged and reports no change.
  auto r = db_->Exec(ctx,
                     "INSERT INTO bet_send_records(account_id, lottery_type, issue, plane, part, bet_num, state) "
                     "VALUES(?, ?, ?, ?, ?, ?, 'sending') "
                     "ON CONFLICT(account_id, lottery_type, issue, plane, part) DO UPDATE SET "
                     "state = 'sending', bet_num = excluded.bet_num, detail = '', updated_at = datetime('now') "
                     "WHERE bet_send_records.state = 'failed'",
                     {k.AccountID, lt(k.LotteryType), issue, plane(k.Plane), plane(k.Part), std::string(betNum)});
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
  auto s = rows.value.Text(0);
  if (s == "placed") return SendState::Placed;
  if (s == "unknown") return SendState::Unknown;
  if (s == "failed") return SendState::Failed;
  return SendState::Sending;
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

}  // namespace vo28::betting
