/*
 * Runs one member-follow pass for a betting account and issue, and parses the back office's
 * bet-query reply. PlaceOne takes the current agent session from the Engine and the members from
 * the member repository, then merges the local odds of both planes. It pages through the members'
 * bets over a three-day window, turns the current issue's rows into orders per member and lets
 * follow_ place the combined target. The free functions around it are the pure steps: row parsing,
 * the one-to-one pick, the date window, log text and the query's conData. Only a listing failure,
 * missing odds or the follow engine's own result come back as errors; every other skip is logged
 * and returns no error.
 */
#include "agent/member_runner.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/site_client.h"
#include "agent/engine.h"
#include "agent/members.h"
#include "api/agent_client.h"
#include "api/keycodes.h"
#include "api/site_request.h"
#include "core/format.h"
#include "core/json.h"
#include "core/utf8.h"
#include "follow/helpers.h"
#include "follow/host.h"
#include "follow/progress.h"
#include "model/bet_mode.h"
#include "model/issue.h"
#include "records/sim_records.h"
#include "repo/agent_member.h"

namespace vo28::agent {

using nlohmann::json;

namespace {

// A member's ratio is a plain number of percent as the member dialog stores it ("5" = 5 %).
// Text that does not read as a positive number, "5%" among them, follows at 1 %, as the
// partner and TG ratios' percent form does not apply to members.
std::int64_t memberRatioMicros(std::string_view text) {
  // The check runs on the trimmed text, so "5 %" and " 5%" also fall back to the 1 % ratio.
  if (TrimSpace(text).ends_with('%')) return follow::parseRatioMicros("1");
  return follow::parseRatioMicros(text);
}

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Only text that parses completely counts. Blank text, "12a" or " 3" all give 0. Values reach here
// through field, which has already trimmed strings.
std::int64_t intOf(const std::string& s) {
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

// Same full-parse rule as intOf, so "1,000" gives 0 while "1e3" gives 1000.
double floatOf(const std::string& s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

// A missing or null key gives blank text. Other values go through jsonValueStr: strings are
// trimmed, booleans become "1"/"0" and whole numbers drop their fraction, so 5.0 reads as "5".
std::string field(const json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() ? std::string() : jsonValueStr(*it);
}

}  // namespace

// The reply is accepted only as an object holding an array under a key equal to "data" when
// lower-cased. The object's keys iterate in byte order, so "Data" wins over "data" when both
// exist.
std::vector<AgentBetRow> parseAgentBetRows(std::string_view body) {
  json doc = ParseJSONTextReplacingUTF8<json>(body);
  if (doc.is_discarded() || !doc.is_object()) return {};
  const json* data = nullptr;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (ToLowerASCII(it.key()) == "data") {
      data = &*it;
      break;
    }
  }
  if (!data || !data->is_array()) return {};
  // A single non-object element rejects the whole reply, so a partly malformed page gives no rows
  // rather than some of them.
  for (const auto& r : *data) {
    if (!r.is_object()) return {};
  }
  std::vector<AgentBetRow> out;
  for (const auto& r : *data) {
    AgentBetRow b;
    b.ID = field(r, "Id");
    b.OrgID = field(r, "orgId");
    b.OrgName = field(r, "orgName");
    // Key codes are upper-cased here so they match the upper-cased codes of the odds map built in
    // PlaceOne.
    b.KeyCode = ToUpperASCII(field(r, "KeyCode"));
    b.Installments = field(r, "Installments");
    b.BetAmount = floatOf(field(r, "betAmount"));
    b.Odds = field(r, "odds");
    b.Status = intOf(field(r, "Status"));
    b.DeleteFlag = intOf(field(r, "DeleteFlag"));
    b.Created = field(r, "created");
    out.push_back(std::move(b));
  }
  return out;
}

// The vector is taken by value and sorted in place, so the caller's order is left as it was. The
// sort is stable, so members whose trimmed login ids tie keep their input order. For example, "
// b", "a", "c" gives "a" as the chosen member and ["b", "c"] as the others. An empty input gives a
// default member and no others.
std::pair<model::AgentMember, std::vector<std::string>> pickOneToOneMember(std::vector<model::AgentMember> members) {
  if (members.empty()) return {};
  std::stable_sort(members.begin(), members.end(), [](const model::AgentMember& a, const model::AgentMember& b) {
    return TrimSpace(a.LoginID) < TrimSpace(b.LoginID);
  });
  std::vector<std::string> others;
  for (std::size_t i = 1; i < members.size(); ++i) others.push_back(trimmed(members[i].LoginID));
  return {members[0], others};
}

// The window is 24 hours either side of now, formatted as dates. For a now on the 10th it spans
// the 9th to the 11th, which covers an issue that crosses midnight.
std::pair<std::string, std::string> agentBetDateWindow(const clock::Time& now) {
  return {clock::FormatDate(now.Add(-std::chrono::hours(24))), clock::FormatDate(now.Add(std::chrono::hours(24)))};
}

// With LoginID "u1" and LoginName "Tom" the result is "u1(Tom)". A name equal to the base, or a
// blank name, gives "u1" alone.
std::string memberDisplayName(const model::AgentMember& m) {
  std::string base = trimmed(m.LoginID);
  if (base.empty()) base = trimmed(m.MemberID);
  std::string name = trimmed(m.LoginName);
  if (!name.empty() && name != base) return base + "(" + name + ")";
  return base;
}

// Issues come in the map's key order. When a ninth entry is reached it is replaced by "..." and
// the loop stops, so exactly eight issues print without the ellipsis. A blank issue key shows as
// "(空)". For example, {"100":2, "101":1} gives "100×2 101×1".
std::string formatIssueSeen(const std::map<std::string, int>& counts) {
  if (counts.empty()) return "无";
  std::vector<std::string> parts;
  int n = 0;
  for (const auto& [issue, c] : counts) {  // byte order
    if (n++ == 8) {
      parts.push_back("...");
      break;
    }
    parts.push_back(fmt::format("{}×{}", issue.empty() ? "(空)" : issue, c));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " ";
    out += parts[i];
  }
  return out;
}

// All filter values are strings, "-1" included. Only the lottery type and the two dates vary
// between calls.
std::string agentBetConData(std::string_view lotteryType, const std::pair<std::string, std::string>& dates) {
  json c = {{"betType", "-1"}, {"endDate", dates.second}, {"installments", ""}, {"like", ""},
            {"lotteryType", std::string(lotteryType)}, {"scode", ""}, {"search", ""}, {"startDate", dates.first},
            {"status", "-1"}};
  return c.dump();  // std::map keys: byte order
}

// d_ is declared before follow_, so follow_ is built from the moved-in Follow deps rather than
// from an empty object. Without an AgentClient, the default queries through the account's site
// proxy client.
MemberFollowPlacer::MemberFollowPlacer(MemberPlacerDeps deps)
    : d_(std::move(deps)), follow_(follow::FollowPlatform::Partner, d_.Follow) {
  if (!d_.AgentClient) {
    d_.AgentClient = [](const model::Account& a) { return accounts::siteProxyClient(a); };
  }
}

// Lines are dropped when the follow deps carry no log.
void MemberFollowPlacer::log(const std::string& line) {
  if (d_.Follow.Log) d_.Follow.Log->Log(line);
}

// Any missing dependency ends the pass quietly with no error.
Error MemberFollowPlacer::PlaceOne(betting::PlaceCall& call) {
  const Context& ctx = call.Ctx;
  const model::Account& acc = call.Account;
  const std::string issue = trimmed(call.Issue);
  const std::string name = trimmed(acc.Username);
  if (!d_.Members || !d_.Agent || !d_.Follow.Steps) return {};

  // Session of the current agent login.
  auto session = d_.Agent->loadSession(ctx);
  // A session without a uid means no agent login. The skip line and the login hint are
  // rate-limited to once a minute so that every issue does not repeat them.
  if (trimmed(session.UID).empty()) {
    if (d_.Agent->logLimited("agent-not-logged-in", std::chrono::seconds(60))) {
      log(fmt::format("自动投注: 592会员跳过 issue={}（代理后台未登录：592 跟投不会执行。到「代理登录」页选中账号点「登录」）",
                      issue));
      d_.Agent->nudgeLoginHint();
    }
    return {};
  }

  // Members.
  const bool oneToOne = model::IsMemberOneToOne(acc.BetMode);
  auto listed = oneToOne ? d_.Members->ListEnabledBoundTo(ctx, acc.ID) : d_.Members->ListEnabledForAccount(ctx, acc.ID);
  if (!listed.ok()) return listed.err;
  std::vector<model::AgentMember> members = std::move(listed.value);
  // In one-to-one mode only the first member by login id is followed. The warning about the
  // ignored ones is rate-limited per account to once every five minutes.
  if (oneToOne && members.size() > 1) {
    auto [chosen, others] = pickOneToOneMember(members);
    if (d_.Agent->logLimited("agent-1to1-extra:" + std::to_string(acc.ID), std::chrono::seconds(300))) {
      std::string ids;
      for (std::size_t i = 0; i < others.size(); ++i) ids += (i ? "、" : "") + others[i];
      log(fmt::format("自动投注: 592会员1托1 账号={}(#{}) 绑定了多个会员（只跟 {}，忽略 {}）；要跟多个请把投注方式改成「592会员」",
                      name, acc.ID, trimmed(chosen.LoginID), ids));
    }
    members = {chosen};
  }
  if (members.empty()) {
    if (oneToOne) {
      std::string dist;
      // The bindings are written as "#id×n", or as unbound for ids of 0 and below, then sorted as
      // text. The distribution is added only when the counts load and are not empty.
      auto counts = d_.Members->EnabledBindingCounts(ctx);
      if (counts.ok() && !counts.value.empty()) {
        std::vector<std::string> parts;
        for (const auto& [id, n] : counts.value) {
          parts.push_back(id > 0 ? fmt::format("#{}×{}", id, n) : fmt::format("未绑定×{}", n));
        }
        std::sort(parts.begin(), parts.end());
        dist = "；已开启会员的绑定分布：";
        for (std::size_t i = 0; i < parts.size(); ++i) dist += (i ? " " : "") + parts[i];
      }
      log(fmt::format("自动投注: 592会员1托1 跳过 issue={}（账号={}(#{}) 没有绑定会员：到「592会员」页双击会员行指定跟投账号）{}",
                      issue, name, acc.ID, dist));
    } else {
      log(fmt::format("自动投注: 592会员跳过 issue={}（没有绑定到本账号且已开启跟投的会员）", issue));
    }
    return {};
  }

  // Local odds of both planes.
  follow::OddsMap odds;
  // The main plane is read first, so when both planes hold the same code, the single-13 plane's
  // row replaces it. Codes are trimmed and upper-cased, and entries with blank odds are left out.
  for (std::string_view plane : {api::kPlaneMain, api::kPlaneSingle13}) {
    auto m = d_.Follow.Steps->LocalOdds(ctx, acc.ID, call.LotteryType, plane);
    if (!m) continue;
    for (auto& [k, row] : *m) {
      std::string code = ToUpperASCII(TrimSpace(k));
      if (code.empty() || TrimSpace(row.Odds).empty()) continue;
      odds[code] = row;
    }
  }
  if (odds.empty()) return Error::New("缺少本地赔率，请先在在线投注页查询并保存赔率");

  // The members' bets over yesterday to tomorrow; further pages while a page comes back full,
  // so that no bet of the current issue is missed.
  const clock::Time now = clock::Time::FromSys(d_.Follow.Time ? d_.Follow.Time->WallNow() : clock::Now().tp);
  const auto dates = agentBetDateWindow(now);
  const api::Client client = d_.AgentClient(acc);
  std::vector<AgentBetRow> rows;
  // std::max makes at least one page load even when MaxPages is 0 or below. With 500 rows per
  // page, page 0 starts at 0 and page 1 at 500. Reading stops after a short page, or after
  // MaxPages pages even if the last one was full.
  for (int page = 0; page < std::max(1, d_.MaxPages); ++page) {
    api::AgentForm form{{"conData", agentBetConData(call.LotteryType, dates)},
                        {"startIndex", std::to_string(page * d_.PageRows)},
                        {"rows", std::to_string(d_.PageRows)}};
    auto body = api::AgentQueryBets(client, ctx, form, api::defaultUserAgent, session);
    if (!body.ok()) {
      log(fmt::format("自动投注: 592会员拉取注单失败 issue={} err={}", issue, body.err.message()));
      return {};
    }
    auto st = api::AgentStateMessage(body.value);
    // Only states 1 and 4 count as a usable answer. A refusal that calls for a new login starts
    // the background re-login at most once every five minutes. In either case the pass ends
    // without an error, so the caller does not count it as a failed bet.
    if (st.State != 1 && st.State != 4) {
      // A body that is not JSON reads as State 0, which asks for a new login too.
      if (!api::AgentStateNeedsRelogin(st.State, st.Msg)) {
        log(fmt::format("自动投注: 592会员注单返回异常 issue={} State={} {}", issue, st.State, st.Msg));
        return {};
      }
      if (d_.Agent->logLimited("agent-relogin", std::chrono::seconds(300))) {
        log(fmt::format("自动投注: 592会员注单被拒（State={} {}），正在自动重新登录代理…", st.State, st.Msg));
        d_.Agent->startAutoRelogin();
      }
      return {};
    }
    auto got = parseAgentBetRows(body.value);
    // A page counts as full when it holds at least PageRows rows. The rows of every page are kept
    // for the issue filter below.
    const bool full = static_cast<int>(got.size()) >= d_.PageRows;
    for (auto& r : got) rows.push_back(std::move(r));
    if (!full) break;
  }

  // Rows of the current issue, grouped by member.
  std::map<std::string, int> seen;
  std::map<std::string, std::vector<const AgentBetRow*>> byMember;
  const std::string want = model::normalizeIssue(issue);
  for (const auto& r : rows) {
    ++seen[trimmed(r.Installments)];
    // Rows that are flagged deleted, have no key code, or have an amount that is not above 0 (NaN
    // included) are dropped. The rest must match the current issue after both sides are
    // normalized.
    if (r.DeleteFlag != 0 || TrimSpace(r.KeyCode).empty() || !(r.BetAmount > 0)) continue;
    if (model::normalizeIssue(r.Installments) != want) continue;
    // Bets are grouped by the back office's OrgID, which is matched to each member's MemberID
    // below. The pointers point into rows, which must stay unchanged until the pass ends.
    byMember[r.OrgID].push_back(&r);
  }

  follow::FollowPlacer::Pass p;
  p.name = "592会员";
  p.kind = "agent";
  p.simLabel = std::string(oneToOne ? records::kSourceAgentOneToOne : records::kSourceAgent);
  p.failText = "592会员投注失败";
  p.siteIssue = issue;
  p.shownIssue = issue;
  p.progressKey = follow::agentProgressKey(acc.ID);
  p.progressIssue = model::normalizeIssue(issue);
  p.delayLabel = "592会员";
  p.header = fmt::format("自动投注: 592会员 issue={} 账号={}(#{})", issue, name, acc.ID);
  p.quietSeed = true;
  p.noDeltaLine = [hdr = p.header](std::size_t codes) { return fmt::format("{} 本期无新增（已投 {} 个玩法码）", hdr, codes); };
  p.simDoneLine = [=](std::size_t n, const std::string&) {
    return fmt::format("自动投注: 592会员模拟已记录 issue={} 账号={}(#{}) 共{}注", issue, name, acc.ID, n);
  };
  p.placedLine = [=](std::size_t n, const std::string& items) {
    return fmt::format("自动投注: 592会员投注成功 issue={} 账号={}(#{}) 共{}注 {}", issue, name, acc.ID, n, items);
  };
  p.gtMissingLine = fmt::format("自动投注: 592会员 issue={} 账号={}(#{}) 无法确定站点 gt，本期跳过", issue, name, acc.ID);
  p.odds = odds;
  int taking = 0, follows = 0, reverses = 0;
  std::vector<std::string> users;
  // The mapper returns blank text for every code, so orders keep the key codes they came with.
  const follow::CodeMapper noMapper = [](auto, auto, auto, auto) { return std::string(); };
  // Members with no bet in this issue are skipped. They add nothing to users or to the follow and
  // reverse counts.
  for (const auto& m : members) {
    auto it = byMember.find(m.MemberID);
    if (it == byMember.end()) continue;
    std::vector<follow::CfgOrderLite> orders;
    for (const auto* r : it->second) {
      follow::CfgOrderLite o;
      o.BetAmount = plainNumber(r->BetAmount);
      o.KeyCode = r->KeyCode;
      orders.push_back(std::move(o));
    }
    // Only a trimmed mode of "reverse", in any case, reverses the bets. Any other mode follows
    // them. Each member's orders are aggregated into the shared p.target at that member's own
    // ratio.
    const bool reverse = ToLowerASCII(TrimSpace(m.BetMode)) == "reverse";
    auto stats = follow::aggFollowReverseOrders(orders, reverse ? "reverse" : "follow", noMapper, odds, p.target,
                                                memberRatioMicros(m.BetRatio));
    users.push_back(memberDisplayName(m));
    if (auto line = follow::overLimitLogLine("592会员", stats); !line.empty()) log(line);
    log(fmt::format("自动投注: 592会员 {}({}) 方式={} 比例={}% 本期注单={} 映射={}", m.LoginID, m.LoginName,
                    reverse ? "反投" : "跟投", trimmed(m.BetRatio), it->second.size(), stats.Mapped));
    ++(reverse ? reverses : follows);
    ++taking;
  }
  // When both modes took part, the pass is labelled mixed.
  p.followMode = reverses > 0 && follows > 0 ? "mixed" : reverses > 0 ? "reverse" : "follow";
  for (std::size_t i = 0; i < users.size(); ++i) p.sourceUsers += (i ? "," : "") + users[i];

  // An empty target ends the pass without an error. The log shows how many members took part and
  // the issues the fetched rows held, for telling a wrong issue apart from an empty list.
  if (p.target.empty()) {
    log(fmt::format("自动投注: 592会员 issue={} 本期没有可跟注单（参与会员 {} 个，{}..{} 拉回 {} 条：{}）", issue, taking,
                    dates.first, dates.second, rows.size(), formatIssueSeen(seen)));
    return {};
  }
  return follow_.placeTarget(call, p);
}

}  // namespace vo28::agent
