#pragma once
// What an AI account bets on one issue: the codes the account may bet (odds, plane switches,
// the AI plan's pools and balls, the value limits) with a minimum and maximum each, the
// chat service's answer to the prompt, every answered item checked against those codes and
// limits, the answer shaped to what the plan allows (the digits of the chosen balls, one
// pair of combinations, at most one of each two-sided group) and the final amounts. The
// answer is outside input: anything outside the allowed codes, balls, counts or amounts is
// dropped, and an answer that is not the expected JSON places nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ai/settings.h"
#include "api/http_client.h"
#include "api/placebet.h"
#include "betting/rules.h"
#include "core/context.h"
#include "model/random_plan.h"
#include "plans/random_source.h"

namespace vo28::db {
class DB;
}

namespace vo28::ai {

// Result codes of a selection without items.
inline constexpr std::string_view kNoAllowedCodes = "no_allowed_codes";
inline constexpr std::string_view kNoAllowedAfterPos = "no_allowed_codes_after_pos_filter";
inline constexpr std::string_view kConfigMissing = "ai_config_missing";
inline constexpr std::string_view kConfigEmpty = "ai_config_empty";
inline constexpr std::string_view kAIError = "ai_error";
inline constexpr std::string_view kAIHTTPError = "ai_http_error";
inline constexpr std::string_view kAIJSONInvalid = "ai_json_invalid";
inline constexpr std::string_view kAIItemsEmpty = "ai_items_empty";

// The model and temperature of every AI bet request.
inline constexpr std::string_view kAIBetModel = "deepseek-chat";
inline constexpr double kAIBetTemperature = 0.85;
inline constexpr int kMaxAcceptedItems = 30;

using OddsMap = std::map<std::string, api::PlaceBetOddsRow>;

// A single ball's big/small/odd/even code (B1LM_.., B2LM_.., B3LM_..).
bool isSingle13LMCode(std::string_view code);
// The ball (1-3) a digit or big/small/odd/even code names; 0 for none.
int single13PosFromCode(std::string_view code);
// Whether the single pool covers what `ball` showed in `d`.
bool single13OutcomeCoveredByPool(int ball, const betting::aiDraw& d, const std::vector<std::string>& pool);
// The ball the single pool covers best over the last 120 draws; 0 for none.
int pickBestSingle13Pos(const std::vector<betting::aiDraw>& draws, std::int64_t accountId,
                        const model::RandomPlanConfig& plan);
// lo..hi inclusive with lo at least 1 (see the selection's amount rule).
long long randomIntInRange(plans::RandomSource& rnd, long long a, long long b);
// x below 1 becomes 1; rounded half away from zero, in decimal.
std::string formatMoneyInt(double x);
// The plan's amount range texts that apply to a code (both blank for the colours).
std::pair<std::string, std::string> planRangeOf(const model::RandomPlanConfig& plan, std::string_view code);

struct AIReplyItem {
  std::string Code;
  long long Amount = 0;
};
struct AIReply {
  std::vector<AIReplyItem> Items;
  std::string Reason;
};
// The model's content as {"items":[{"code":..,"amount":int}],"reason":..}; nothing otherwise.
std::optional<AIReply> decodeAIReply(std::string_view content);

// (min, max) amount per allowed code, 0 for no bound.
using CodeLimits = std::map<std::string, std::pair<long long, long long>>;
struct AcceptedItem {
  std::string code;
  long long amount;
  std::string category;  // of the value-code row, "" without one
};
// The answered items kept, in answer order: codes (trimmed, upper-cased) among `allowed` with
// odds, each once, amounts of at least 1 within the code's limits; at most kMaxAcceptedItems.
std::vector<AcceptedItem> acceptAIReplyItems(const AIReply& reply, const std::vector<std::string>& allowed,
                                             const CodeLimits& lim, const std::map<std::string, std::string>& oddsOf);

struct SelectionDeps {
  repo::AppSettingRepository* Settings = nullptr;
  db::DB* DB = nullptr;
  std::function<void(std::string)> Log;
  // The chat service's client; api::NewClient() (no proxy) when unset.
  std::function<api::Client()> NewClient;
  // The source of the final amounts; a fresh time-seeded one per call when unset.
  plans::RandomSource* Random = nullptr;
};

struct Selection {
  std::vector<api::ConfirmBetItem> items;
  std::string text;  // the reason ("ok" when blank), or the result code without items
  std::string prompt;  // the message sent (empty when none was)
};

// aiBuildBetItemsAIOnly.
Selection aiBuildBetItemsAIOnly(const Context& ctx, const SelectionDeps& deps, std::int64_t accountId,
                                std::string_view lotteryType, std::string_view issue, const OddsMap& odds,
                                const std::vector<betting::aiDraw>& draws, const ValueLimits& limits,
                                std::string_view quota);

}  // namespace vo28::ai
