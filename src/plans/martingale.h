#pragma once
// Martingale ladders: per ball slot a level into a ladder of amounts that climbs after a miss
// and returns to the first level after a hit (the reverse with MartingaleOnWin). The state
// record (levels, fixed numbers, sum-bet lines) is kept per account and plan mode; this file
// holds its form, the ladder syntax and the pure preparation of one issue's martingale plan.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.h"
#include "model/random_plan.h"
#include "plans/plan_types.h"

namespace vo28::plans {

// Slot of a key code: B1/B2/B3 → 1/2/3, LHH_L → 4 (dragon), LHH_H (and LHH_HE) → 5; else 0.
int keyCodeBall(std::string_view code);

// One rolling sum-bet line: a rule's digits on one ball, one ladder level higher each issue
// until the ball shows one of them.
struct SumBetLine {
  std::string Issue;               // issue that opened the line
  long long Ball = 0;              // 1 to 3
  std::string Rule;                // "<pick label>|<ball>"
  std::vector<std::string> Codes;  // "B%dQH%d"
  long long Level = 0;             // ladder index from 0

  bool operator==(const SumBetLine&) const = default;
};

// The stored state of one account and plan mode.
struct MartingaleState {
  long long Level = 0;                 // older single level (read only, written back as read)
  std::map<long long, long long> Levels;  // slot → ladder index from 0
  std::vector<std::string> Numbers;    // fixed numbers: codes placed on the last placed issue
  std::string Seen;                    // previous issue whose result was applied (digits)
  bool LastHit = false;
  std::vector<long long> RegenBalls;   // balls whose fixed numbers are renewed next time
  std::vector<SumBetLine> Lines;
  std::string LinesSeen;               // issue (site's text) the lines were carried to

  bool operator==(const MartingaleState&) const = default;
};

// "martingale_state:<id>:<mode>" (mode trimmed, lower-cased, "martingale" when blank).
std::string martingaleStateKey(std::int64_t account_id, std::string_view mode);
// The older key of the martingale mode.
std::string martingaleStateLegacyKey(std::int64_t account_id);

// The compact JSON of the record (keys in field order, empty ones left out but "level").
std::string martingaleStateJSON(const MartingaleState& s);
// The record of stored JSON; nothing when it does not parse. A negative level reads as 0 and
// an older record with only a level starts balls 1 to 3 there.
std::optional<MartingaleState> parseMartingaleState(std::string_view text);

// A ladder from its texts ("100,300,900,2700", "100*3*4", "50*2"): amounts in cents, at most
// 1000 of them. Geometric ladders are computed exactly to the cent.
std::vector<Cents> parseMartingaleAmounts(const std::vector<std::string>& texts);
// The ladder texts of the plan for its mode (per-mode list, another ladder mode's, or the
// plan-wide list).
std::vector<std::string> planLadderTexts(const model::RandomPlanConfig& plan, std::string_view mode);
std::vector<Cents> planLadder(const model::RandomPlanConfig& plan, std::string_view mode);

// The previous issue's outcome per slot.
struct PrevIssueResult {
  std::string PrevIssue;          // digits
  bool AnyHit = false;
  std::map<int, bool> Slots;      // slot → hit (only the slots that had a bet)
};

// Whether a code wins on a draw.
using HitFn = std::function<bool(std::string_view code, const Draw& draw)>;
// The slot outcomes of the previous issue's codes: a hit marks its slot hit, a miss marks it
// missed unless already hit; dragon and tiger on a draw whose first and third balls are
// equal (refunded) leave their slot unmarked.
void evaluatePrevIssueCodes(const std::vector<std::string>& codes, const Draw& draw, const HitFn& hit,
                            PrevIssueResult& out);

// The martingale plan of one plane step.
struct MartingalePlan {
  bool Active = false;
  std::vector<Cents> Ladder;
  std::array<long long, 6> Levels{};  // slots 1 to 5 (index 0 unused)
  std::array<Cents, 6> Amounts{};
  Cents Base = 0;                     // amount of slot 1
  MartingaleState State;              // as updated for this issue; saved after placing
  std::vector<long long> RegenBalls;
};

// Prepares the martingale of an issue from the stored state and the previous issue's result
// (nothing when none was found). Moves each slot's level at most once per previous issue.
MartingalePlan prepareMartingalePlanFrom(const model::RandomPlanConfig& plan, std::string_view issue,
                                         std::int64_t account_id, MartingaleState state,
                                         const std::optional<PrevIssueResult>& result, const LogFn& log);

// Copies of the items with the amount of their slot (else the base amount), negatives as 0.
Items applyMartingaleAmountByBall(const Items& items, const std::array<Cents, 6>& amounts, Cents base);
// The items' codes trimmed and upper-cased, blanks dropped.
std::vector<std::string> codesOfItems(const Items& items);
// "第一球(百位)=1/4档(100) 第二球(十位)=..."
std::string martingaleLevelsLog(const MartingalePlan& plan);
// The ladder as a bracketed list of shortest decimals ("[100 300 900]").
std::string ladderLog(const std::vector<Cents>& ladder);

}  // namespace vo28::plans
