#pragma once
// The stored bet mode of an account read strictly: where betting starts and in the bet
// runner an unknown text must stay unknown instead of falling back to the random plan.

#include <string>
#include <string_view>
#include <utility>

namespace vo28::model {

// (code, true) for a known mode, its alias or its label; (trimmed text, false) otherwise.
// A blank mode is the random plan.
std::pair<std::string, bool> ResolveBetMode(std::string_view mode);

// The four modes that copy other people's bets and may top up an issue on later passes.
bool IsFollowBetMode(std::string_view mode);

}  // namespace vo28::model
