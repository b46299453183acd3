#pragma once
// The placer of the two agent-member bet modes. `member_592` follows every enabled agent
// member bound to no betting account or to this one; `member_592_one` follows the one member
// bound to this account. A pass reads the members' bets from the agent back office through
// the current agent login's session, keeps those of the current issue, copies or reverses
// them by each member's mode and ratio into one target per key code and hands the target to
// the follow engine, which places only what the issue's progress still misses (for real
// through the confirm-bet step, never twice, or as simulated records).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http_client.h"
#include "betting/runner.h"
#include "clock/clock.h"
#include "follow/runner.h"
#include "model/agent.h"

namespace vo28::repo {
class AgentMemberRepository;
}

namespace vo28::agent {

class Engine;

// One bet of a member as the back office lists it.
struct AgentBetRow {
  std::string ID, OrgID, OrgName, KeyCode, Installments;
  double BetAmount = 0;
  std::string Odds;
  std::int64_t Status = 0;
  std::int64_t DeleteFlag = 0;
  std::string Created;
};

// The rows of a bet-query answer in reply order; a body of another shape gives none.
std::vector<AgentBetRow> parseAgentBetRows(std::string_view body);
// The member with the smallest trimmed login id and the trimmed login ids of the others.
std::pair<model::AgentMember, std::vector<std::string>> pickOneToOneMember(std::vector<model::AgentMember> members);
// Yesterday and tomorrow of `now` in Beijing, "2006-01-02".
std::pair<std::string, std::string> agentBetDateWindow(const clock::Time& now);
// "login(name)" or the login id (member id when blank) alone.
std::string memberDisplayName(const model::AgentMember& m);
// "无", or "issue×count" of at most 8 issues in text order, then "...".
std::string formatIssueSeen(const std::map<std::string, int>& counts);
// The conData of the bet query (keys in byte order).
std::string agentBetConData(std::string_view lotteryType, const std::pair<std::string, std::string>& dates);

struct MemberPlacerDeps {
  follow::FollowPlacerDeps Follow;  // the follow engine's steps, progress, confirm and records
  repo::AgentMemberRepository* Members = nullptr;
  Engine* Agent = nullptr;  // the agent session, the re-login and the login hint
  // The client of the back-office query: the account's proxy only. Defaults to that.
  std::function<api::Client(const model::Account&)> AgentClient;
  // Rows per query page; further pages are read while a page comes back full.
  int PageRows = 500;
  int MaxPages = 20;
};

class MemberFollowPlacer : public betting::Placer {
 public:
  explicit MemberFollowPlacer(MemberPlacerDeps deps);
  Error PlaceOne(betting::PlaceCall& call) override;

 private:
  void log(const std::string& line);
  MemberPlacerDeps d_;
  follow::FollowPlacer follow_;
};

}  // namespace vo28::agent
