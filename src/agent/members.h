#pragma once
// Reading the agent back office's member-list pages. The row objects have no fixed shape: the
// same figure comes under different key names, in any letter case, as a number or as text, and
// a member's credit may sit in the row, in a nested object or in a list of sub-accounts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/agent.h"

namespace vo28::agent {

// The text of one JSON value: a string trimmed, an integral number as its digits, any other
// number in plain decimal form with the fewest digits that read back (never an exponent),
// true/false as "1"/"0", arrays and objects as compact JSON.
std::string jsonValueStr(const nlohmann::json& v);
// The value under `name`: the exact key first (when it gives a non-empty text), else a key
// equal to it trimmed and without regard to case; "" when there is none or it is null.
std::string jsonFieldStrCI(const nlohmann::json& obj, std::string_view name);

enum class CreditKind { Credit, Available };

struct AgentMemberRow {
  std::string LoginID, LoginName, MemberID, UserType, Level, Credict, Left, Online, Created;
};

// The rows of one page; an answer of another shape gives none. The key names of the first row
// are remembered for the credit diagnostic.
std::vector<AgentMemberRow> parseAgentMemberRows(std::string_view body);

struct MemberPage {
  std::vector<model::AgentMember> members;
  std::int64_t total = 0;
  std::int64_t pages = 0;
};
MemberPage parseAgentMembersPaged(std::string_view body, std::string_view uid);
// The remembered key names joined by ",".
std::string AgentMemberRowKeysForLog();

std::string pickCreditField(const nlohmann::json& row, CreditKind which);
std::string pickCreditFieldFlat(const nlohmann::json& obj, CreditKind which);
std::string pickCreditFromNested(const nlohmann::json& row, CreditKind which);
std::string pickCreditFromAccountInfo(const nlohmann::json& row, CreditKind which);

// Shortest decimal text of a number without an exponent (5000, 1234.5).
std::string plainNumber(double d);
// Shortest text with an exponent below 1e-4 and from 1e6 on (2e+06, 300000, 0.5).
std::string shortNumber(double d);

}  // namespace vo28::agent
