/*
 * Sends one confirm-bet order per call and settles what it leaves behind. confirmBetLogged passes
 * the send gate, checks the close deadline, claims the send in the ledger (an existing claim stops
 * it), marks the plane placed and sends. It then classifies the answer and settles the claim as
 * placed, failed or unknown. A refusal for changed odds (code 5) is resent once at the site's odds
 * unless the close has passed. An unknown outcome is looked up among the site's open orders by
 * resolveUnknown. SendGate lets shutdown refuse new sends and wait for running ones.
 */
#include "betting/confirm_bet.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/answer_limit.h"
#include "api/betlist_request.h"
#include "betting/recording.h"
#include "accounts/answers.h"
#include "core/format.h"
#include "core/json.h"
#include "core/money.h"
#include "model/issue.h"

namespace vo28::betting {

namespace {

std::string compact(std::string_view body) { return accounts::compactJSON(body); }

// Only a body that starts with '{' after trimming and parses to an object counts; arrays, HTML and
// empty bodies do not.
bool isJSONObject(std::string_view body) {
  auto t = TrimSpace(body);
  if (t.empty() || t.front() != '{') return false;
  auto j = ParseJSONText(t);
  return !j.is_discarded() && j.is_object();
}

struct Reading {
  SendOutcome outcome = SendOutcome::Unknown;
  api::ConfirmBetResult result;
};

// What one exchange says about the order.
Reading classify(const Result<api::Response>& r) {
  Reading out;
  if (r.err) {
    // An answer cut at the size cap came back from a site that had the order: unknown.
    if (api::IsAnswerTooLarge(r.err)) {
      out.outcome = SendOutcome::Unknown;
      return out;
    }
    // A transport error is NotSent only when the request never left. Any other failure may have
    // reached the site, so the outcome is Unknown.
    out.outcome = api::RequestNotSent(r.err) ? SendOutcome::NotSent : SendOutcome::Unknown;
    return out;
  }
  const auto& body = r.value.body;
  out.result = api::ParseConfirmBetResult(body);
  // Any 5xx status is Unknown whatever the body says, and Success is forced false.
  if (r.value.status >= 500) {
    out.outcome = SendOutcome::Unknown;
    out.result.Success = false;
    return out;
  }
  // A JSON object below 500 is always a definite answer. A 4xx object without success and without
  // session-lost signs is therefore a Refused.
  if (isJSONObject(body)) {
    if (out.result.Success) {
      out.outcome = SendOutcome::Placed;
    } else if (accounts::betResponseLooksSessionInvalid(body)) {
      out.outcome = SendOutcome::SessionLost;
    } else {
      out.outcome = SendOutcome::Refused;
    }
    return out;
  }
  // Not an answer the site's bet form gives: its login page is a refusal of the session;
  // anything else cannot tell whether the order was taken.
  out.result.Success = false;
  out.outcome = accounts::betResponseLooksSessionInvalid(body) ? SendOutcome::SessionLost : SendOutcome::Unknown;
  return out;
}

std::string statusText(const Result<api::Response>& r) { return r.err ? "nil" : std::to_string(r.value.status); }

}  // namespace

// Once CloseAndWait has run, every Enter fails. Each successful Enter must be paired with one
// Leave.
bool SendGate::Enter() {
  std::lock_guard lk(mu_);
  if (closed_) return false;
  ++active_;
  return true;
}

void SendGate::Leave() {
  std::lock_guard lk(mu_);
  // The count is clamped at 0, and waiters are woken when the last active send leaves.
  if (--active_ <= 0) {
    active_ = 0;
    cv_.notify_all();
  }
}

// Returns false when sends are still active after limit. The gate stays closed either way.
bool SendGate::CloseAndWait(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  closed_ = true;
  return cv_.wait_for(lk, limit, [&] { return active_ == 0; });
}

bool SendGate::Closed() {
  std::lock_guard lk(mu_);
  return closed_;
}

// For a refusal, the site's message wins over out.Err. With an empty message and status 403, the
// error reads "HTTP 403"; with status 200 it falls back.
Error SendFailureError(const ConfirmBetOutput& out, std::string_view fallback) {
  if (out.Outcome != SendOutcome::Refused && out.Err) return out.Err;
  std::string msg(TrimSpace(out.Result.Message));
  if (msg.empty() && out.Outcome == SendOutcome::Refused && out.Response && out.Response->status != 200) {
    msg = fmt::format("HTTP {}", out.Response->status);
  }
  return Error::New(msg.empty() ? std::string(fallback) : msg);
}

std::string_view SendOutcomeName(SendOutcome o) {
  switch (o) {
    case SendOutcome::Placed: return "placed";
    case SendOutcome::Refused: return "refused";
    case SendOutcome::NotSent: return "not-sent";
    case SendOutcome::Unknown: return "unknown";
    case SendOutcome::SessionLost: return "session-lost";
    case SendOutcome::AlreadySent: return "already-sent";
  }
  return "unknown";
}

// Odds are matched by position and applied only when the counts agree. Accepted ["1.98", ""]
// against items at "2.0" and "2.0" rewrites only the first and returns 1.
int applyAcceptedOdds(std::vector<api::ConfirmBetItem>& items, std::string_view body) {
  auto accepted = api::ParseConfirmBetAcceptedOdds(body);
  if (accepted.empty() || accepted.size() != items.size()) return 0;
  int n = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto a = TrimSpace(accepted[i]);
    if (a.empty() || a == TrimSpace(items[i].Odds)) continue;
    items[i].Odds = std::string(a);
    ++n;
  }
  return n;
}

std::string ConfirmBetStep::NewBetNum() {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(ts_.WallNow().time_since_epoch()).count();
  // Two sends within one clock step still get different numbers.
  auto prev = lastBetNum_.load();
  std::int64_t next = 0;
  // compare_exchange_weak reloads prev when another thread moved the value, so numbers strictly
  // increase across threads. With prev 1000 and a clock reading of 1000, the number is 1001.
  do {
    next = now > prev ? now : prev + 1;
  } while (!lastBetNum_.compare_exchange_weak(prev, next));
  return std::to_string(next);
}

// Matches either of the site's two wordings for a closed issue anywhere in the message.
bool RefusedAsClosed(std::string_view message) {
  return message.find("关盘") != std::string_view::npos || message.find("封盘") != std::string_view::npos;
}

// exchange(0) consumes the stamp the wire left, so each stamp is counted once. A stamp at or after
// the deadline is also counted as late.
void ConfirmBetStep::countStamp(const std::optional<api::SendLimit>& limit) {
  if (!limit || !limit->leftAt) return;
  const auto at = limit->leftAt->exchange(0);
  if (at == 0) return;
  stampsLeft_.fetch_add(1);
  if (SteadyTime(Nanos(at)) >= limit->before) stampsLate_.fetch_add(1);
}

ConfirmBetStep::SendStamps ConfirmBetStep::Stamps() const { return {stampsLeft_.load(), stampsLate_.load()}; }

ConfirmBetOutput ConfirmBetStep::confirmBetLogged(const Context& ctx, const api::Client& client,
                                                  std::string_view base, std::string_view prefix,
                                                  ConfirmBetInput& in) {
  ConfirmBetOutput out;
  const auto& acc = in.Account;
  SendKey key{acc.ID, in.Request.LotteryType, in.Issue, in.Plane, in.Part};
  // The gate is entered before anything else. The Leave guard below then releases it on every
  // return path.
  if (!gate_.Enter()) {
    out.Outcome = SendOutcome::NotSent;
    out.Err = Error::New("程序正在退出，不再发送投注");
    return out;
  }
  struct Leave {
    SendGate& g;
    ~Leave() { g.Leave(); }
  } leave{gate_};
  if (ctx.Done()) {
    out.Outcome = SendOutcome::NotSent;
    out.Err = ctx.Err();
    return out;
  }
  // The last moment the order may leave, checked here and again at the wire.
  std::optional<api::SendLimit> leaveBefore;
  // The deadline is CloseAt minus kLeaveMargin. leftAt is shared with the wire so it can stamp the
  // moment the order left.
  if (in.CloseAt) {
    leaveBefore = api::SendLimit{*in.CloseAt - kLeaveMargin, &ts_};
    leaveBefore->leftAt = std::make_shared<std::atomic<Nanos::rep>>(0);
  }
  if (leaveBefore && leaveBefore->Passed()) {
    out.Outcome = SendOutcome::NotSent;
    missedClose(prefix, in, out);
    return out;
  }
  // A BetNum the caller supplied is kept; only an empty one is generated.
  if (in.Request.BetNum.empty()) in.Request.BetNum = NewBetNum();
  // From the claim until the answer is settled, a look-up of open claims leaves this one alone.
  const std::string flight = ClaimText(key);
  {
    std::lock_guard lk(flightMu_);
    // The flight mark is set before the ledger claim exists, and the Landed guard removes it on
    // every return.
    inFlight_.insert(flight);
  }
  struct Landed {
    ConfirmBetStep& s;
    const std::string& k;
    ~Landed() {
      std::lock_guard lk(s.flightMu_);
      if (auto it = s.inFlight_.find(k); it != s.inFlight_.end()) s.inFlight_.erase(it);
    }
  } landed{*this, flight};
  auto claim = ledger_.Claim(ctx, key, in.Request.BetNum, in.Request.BetData, in.Record ? &*in.Record : nullptr);
  if (claim.err) {
    out.Outcome = SendOutcome::NotSent;
    out.Err = Error::Wrap("写发送记录失败，本次不发送: " + claim.err.message(), claim.err);
    return out;
  }
  // A false claim means the ledger already holds a send for this key. The plane is still marked so
  // the guards treat it as placed.
  if (!claim.value) {
    placed_.Mark(acc.ID, in.Issue, in.Plane);
    out.Outcome = SendOutcome::AlreadySent;
    out.Err = Error::New(fmt::format("本期已有发送记录（id={} 期号={} 盘面={}），不再重复发送", acc.ID, in.Issue,
                                     in.Plane));
    host_.Log(fmt::format("{} {}", prefix, out.Err.message()));
    return out;
  }
  // The mark is set before sending. settleRefusal removes it for refusals, lost sessions and
  // unsent orders; unknown and placed outcomes keep it.
  placed_.Mark(acc.ID, in.Issue, in.Plane);
  // The send is not tied to the caller's context: once it leaves it runs to its own time-out,
  // and the records it leaves behind are written whatever happened to the caller.
  const Context sendCtx = Context::Background(ctx.Time());

  // Ledger writes use sendCtx so they land even after the caller's context ends. A failed write is
  // only logged.
  auto finish = [&](SendState st, std::string_view detail) {
    if (auto e = ledger_.Finish(sendCtx, key, st, detail)) {
      host_.Log(fmt::format("{} 写发送记录失败 id={} 期号={} err={}", prefix, acc.ID, in.Issue, e.message()));
    }
  };
  auto settleRefusal = [&](std::string_view detail) {
    finish(SendState::Failed, detail);
    placed_.Clear(acc.ID, in.Issue, in.Plane);
  };

  host_.Log(fmt::format("{} ConfirmBet 请求JSON={}", prefix, compact(api::ConfirmBetRequestJSON(in.Request))));
  // leaveBefore is always set when CloseAt is, so its deadline can be read here. The warning fires
  // only between SendBy and that deadline.
  if (const auto now = ts_.SteadyNow(); in.SendBy && in.CloseAt && now > *in.SendBy && now < leaveBefore->before) {
    // Still before the close, so it goes; but later than the operator's timing asked for (a
    // busy machine, a slow site): said where the operator sees it.
    auto secs = [](Nanos d) { return std::chrono::duration<double>(d).count(); };
    host_.Log(fmt::format("{} 下单晚于设定时机 id={} 期号={}：距封盘 {:.1f} 秒才发出（最迟应在距封盘 {:.1f} 秒时发出）",
                          prefix, acc.ID, in.Issue, secs(*in.CloseAt - now), secs(*in.CloseAt - *in.SendBy)));
  }
  auto r = api::PlaceBetConfirmBet(client, sendCtx, base, in.Request, in.Options, leaveBefore);
  countStamp(leaveBefore);
  if (!r.err) {
    host_.Log(fmt::format("{} ConfirmBet 返回JSON status={} body={}", prefix, statusText(r), compact(r.value.body)));
  }
  auto reading = classify(r);
  auto fill = [&](const Result<api::Response>& rr, const Reading& rd) {
    out.Result = rd.result;
    out.Outcome = rd.outcome;
    if (!rr.err) {
      out.Response = rr.value;
      out.Body = rr.value.body;
    }
  };
  fill(r, reading);

  // The account's session is marked invalid and a default message is filled in. The claim is then
  // settled as failed and the placed mark cleared.
  auto sessionLost = [&](const Result<api::Response>& rr, std::string_view reason) {
    host_.MarkSessionInvalid(sendCtx, fmt::format("{}{}", prefix, reason), acc);
    auto msg = std::string(TrimSpace(out.Result.Message));
    if (msg.empty()) msg = "会话已失效";
    out.Result.Success = false;
    out.Result.Message = msg;
    out.Err = Error::New(msg);
    settleRefusal("session");
    (void)rr;
  };

  // The resend sets Prompt, so a second code 5 cannot trigger another retry.
  const bool oddsChanged = reading.outcome == SendOutcome::Refused && reading.result.Code == 5 && !in.Request.Prompt;
  // The confirm form names no issue: a resend at or after the close would be booked into the
  // next issue, which its own pass then bets again. The refusal stands.
  if (oddsChanged && leaveBefore && leaveBefore->Passed()) {
    host_.Log(fmt::format("{} 赔率已改变(code=5)：{}，本期已封盘（期号={}），不再重试", prefix,
                          TrimSpace(reading.result.Message), in.Issue));
  } else if (oddsChanged) {
    host_.Log(fmt::format("{} 赔率已改变(code=5)：{}，按站点最新赔率重试一次", prefix,
                          TrimSpace(reading.result.Message)));
    in.Request.Prompt = true;
    in.Request.BetNum = NewBetNum();
    // The resend is taken at the site's odds, whatever the items say: a look-up after a lost
    // answer must find it at those.
    if (auto e = ledger_.MarkOddsChanged(sendCtx, key)) {
      host_.Log(fmt::format("{} 写发送记录失败 id={} 期号={} err={}", prefix, acc.ID, in.Issue, e.message()));
    }
    host_.Log(fmt::format("{} ConfirmBet 重试请求JSON={}", prefix, compact(api::ConfirmBetRequestJSON(in.Request))));
    auto r2 = api::PlaceBetConfirmBet(client, sendCtx, base, in.Request, in.Options, leaveBefore);
    countStamp(leaveBefore);
    if (!r2.err) {
      host_.Log(
          fmt::format("{} ConfirmBet 重试返回JSON status={} body={}", prefix, statusText(r2), compact(r2.value.body)));
    }
    auto reading2 = classify(r2);
    // On a transport error of the resend, out.Result and out.Body keep the first answer.
    if (r2.err) {
      // The first answer stays the result; the outcome is the resend's.
      out.Outcome = reading2.outcome;
      out.Err = r2.err;
    } else {
      fill(r2, reading2);
    }
    r = std::move(r2);
    reading = reading2;
    if (reading.outcome == SendOutcome::SessionLost) {
      sessionLost(r, " 重试返回会话失效");
      return out;
    }
  } else if (reading.outcome == SendOutcome::SessionLost) {
    sessionLost(r, " 返回会话失效");
    return out;
  }

  // The switch acts on the last reading, which is the resend's when there was one.
  switch (reading.outcome) {
    case SendOutcome::Placed: {
      host_.BetTaken(acc.ID, in.Issue);
      int n = applyAcceptedOdds(in.Request.BetData, out.Body);
      if (n > 0) host_.Log(fmt::format("{} 已按站点实际成交赔率回写 {} 注（本地统计口径与站点一致）", prefix, n));
      out.Err = Error();
      // Without a Record, only the ledger entry is settled as placed.
      if (!in.Record) {
        finish(SendState::Placed, "");
        break;
      }
      // The claim becomes placed together with its order rows and the settings it moves.
      RecordingContext rec(ts_);
      // The claim is settled inside the same transaction that writes the order rows.
      ClaimRecorder settle = [&key](db::Tx& tx) { return SendLedger::SettleOpen(tx, key, SendState::Placed, ""); };
      auto placed = recordFound(rec, acc, in.Record->LotteryType, in.Issue, key, settle, in.Request.BetData);
      // When recording fails, the claim stays open rather than marked placed, and the account is
      // reported through leftOpen_.
      if (placed.err) {
        out.RecordErr = placed.err;
        host_.Log(fmt::format("{} 已成交但写订单日志失败 id={} 期号={} err={}；发送记录保持未结，稍后核对补记，不再重发",
                              prefix, acc.ID, in.Issue, placed.err.message()));
        if (leftOpen_) leftOpen_(acc.ID);
      }
      break;
    }
    case SendOutcome::Refused:
      settleRefusal(out.Result.Message);
      // Only a refusal whose message names the close is reported as a missed bet.
      if (RefusedAsClosed(out.Result.Message)) {
        host_.BetMissed(acc.ID, in.Issue, fmt::format("站点回复「{}」", TrimSpace(out.Result.Message)));
      }
      out.Err = Error();
      break;
    case SendOutcome::NotSent:
      settleRefusal(r.err ? r.err.message() : "not sent");
      // A send stopped at the wire by the deadline becomes a missed close. Otherwise an error
      // already in out is kept, and r.err is used when none is.
      if (api::TooLateToSend(r.err)) {
        // Stopped at the wire: the close came while it was on its way out.
        missedClose(prefix, in, out);
      } else if (!out.Err) {
        out.Err = r.err;
      }
      break;
    // The Unknown reading ends here: the claim is left unknown, the placed mark stays, and the
    // site's open orders are looked up before returning.
    default: {
      std::string why = r.err ? r.err.message() : fmt::format("HTTP {}", r.value.status);
      finish(SendState::Unknown, why);
      out.Outcome = SendOutcome::Unknown;
      out.Err = Error::New(fmt::format("投注结果未知（{}）：按已下单处理，不再重发", why));
      resolveUnknown(client, base, prefix, in, key, why);
      if (leftOpen_) leftOpen_(acc.ID);
      break;
    }
  }
  return out;
}

void ConfirmBetStep::missedClose(std::string_view prefix, const ConfirmBetInput& in, ConfirmBetOutput& out) {
  out.MissedClose = true;
  out.Err = Error::New(fmt::format("本期已封盘（期号={}），不再发送", in.Issue));
  host_.Log(fmt::format("{} {} id={}", prefix, out.Err.message(), in.Account.ID));
  host_.BetMissed(in.Account.ID, in.Issue, "已封盘，来不及发送");
}

void ConfirmBetStep::resolveUnknown(const api::Client& client, std::string_view base, std::string_view prefix,
                                    const ConfirmBetInput& in, const SendKey& key, std::string_view why) {
  const auto& acc = in.Account;
  // The look-up runs on a fresh background context, so a cancelled caller does not stop it.
  const Context ctx = Context::Background(ts_);
  auto unknownLine = [&](std::string_view cause) {
    host_.Log(fmt::format("{} 投注结果未知 id={} 期号={} 盘面={}（{}；{}），本期不再重发，请到站点核对未结注单", prefix,
                          acc.ID, in.Issue, in.Plane.empty() ? "-" : in.Plane, why, cause));
  };
  auto look = lookUpClaim(ctx, client, base, in.Options, acc, in.Request.LotteryType, key, false);
  using O = LookUp::Outcome;
  switch (look.outcome) {
    case O::Unread: unknownLine(look.cause); return;
    case O::Gone: return;  // settled meanwhile by a look-up that found it
    case O::WriteFailed:
      host_.Log(fmt::format("{} 写订单日志失败 id={} 期号={} err={}", prefix, acc.ID, in.Issue, look.cause));
      return;
    default: break;
  }
  // When nothing was found, the send stays unknown and is not resent.
  if (look.foundNow == 0) {
    unknownLine("站点未结注单中未找到本次注单");
    return;
  }
  // In the manual case, the log reports the orders found without the order-log wording used below.
  if (look.manual) {
    host_.Log(fmt::format("{} 投注结果未知，已在站点未结注单中找到 {}/{} 注，按已下单处理 id={} 期号={}", prefix,
                          look.foundAll, look.total, acc.ID, in.Issue));
    return;
  }
  host_.Log(fmt::format("{} 投注结果未知，已在站点未结注单中找到 {}/{} 注，已记入订单日志 id={} 期号={}{}", prefix,
                        look.foundAll, look.total, acc.ID, in.Issue,
                        look.foundAll < look.total ? "；其余保持未知，不重发" : ""));
}

}  // namespace vo28::betting
