#pragma once
// What the single-ball builders share: which balls a random pick goes on, the digit of a
// ball code, random digits, and the same-number selection (the same digits on every chosen
// ball).

#include <functional>
#include <string_view>
#include <vector>

#include "model/random_plan.h"
#include "plans/plan_types.h"
#include "plans/random_pick_fwd.h"
#include "plans/random_source.h"

namespace vo28::plans {

// The chosen balls that are allowed; when none is, one allowed ball at the picker's index
// (the first for no picker or an index outside); no ball when none is allowed.
std::vector<long long> resolveSingleBallsForPick(const std::vector<long long>& chosen,
                                                 const std::vector<long long>& allowed,
                                                 const std::function<int(int)>& picker);

// The digit after the first "QH" of the code (trimmed, upper-cased); -1 when there is none.
int digitOfSingleCode(std::string_view code);

// n (1 to 10) distinct random digits, ascending.
std::vector<int> pickRandomDigits(int n, RandomSource& rnd);

// The plan's digits per ball in the same-number form: MartingalePickCount limited to 1..2.
int sameNumberCount(const model::RandomPlanConfig& plan);

// The same one or two digits on every chosen ball; digits from slot 1's fixed codes when
// there are any, else random.
Items buildSameNumberItems(const OddsMap& odds, const FixedNumbers* fixed, const model::RandomPlanConfig& plan,
                           RandomSource& rnd, const LogFn& log);

}  // namespace vo28::plans
