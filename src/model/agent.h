#pragma once
// Agent back-office logins and the members each login lists, with the operator's follow
// configuration per member.

#include <cstdint>
#include <string>
#include <vector>

#include "clock/clock.h"

namespace vo28::model {

struct AgentAccount {
  std::int64_t ID = 0;
  std::string Line;  // back-office address
  std::string Account;
  std::string Password;       // protected at rest
  std::string BrowserCookie;  // protected at rest
  std::string SessionJSON;    // AgentSession as JSON, protected at rest
  std::string UID;
  std::string Status;  // "connected" after a login that gave a uid
  std::string LoginAt;     // Beijing time, FormatDateTime form
  std::string LastSyncAt;  // Beijing time, FormatDateTime form
  std::int64_t MemberCount = 0;
  std::int64_t AutoSync = 1;
  // Protected columns that cannot be revealed under this user's key ("password",
  // "browser_cookie", "session_json"); their fields are empty.
  std::vector<std::string> Unreadable;

  bool operator==(const AgentAccount&) const = default;
};

// One member as one agent login lists it (the owner is passed to the operations).
struct AgentMember {
  std::string MemberID;  // unique per owner
  std::string LoginID;
  std::string LoginName;
  std::string UserType;
  std::string LevelName;
  std::string UpLoginID;
  std::string UpOrgID;
  std::string Credict;  // column credit
  std::string LeftCredit;
  std::int64_t Online = 0;
  std::int64_t IsLocked = 0;
  std::string AgentID;
  std::string CreateDate;
  clock::Time SyncAt;
  std::string BetMode;   // follow or reverse
  std::string BetRatio;  // percent, decimal text
  std::int64_t BetEnabled = 0;
  std::int64_t FollowAccountID = 0;  // 0 = bound to no account

  bool operator==(const AgentMember&) const = default;
};

}  // namespace vo28::model
