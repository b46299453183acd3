#pragma once
// The one user message of an AI bet request: the betting rules, the state of the account and
// the statistics of the recent draws. The summaries are plain functions of their inputs;
// buildAIPrompt puts them and the selection's lists into the fixed template.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/review.h"
#include "betting/rules.h"

namespace vo28::ai {

using betting::aiDraw;

// The statistics over all draws ("no_data" without draws).
std::string buildAIStatsSummary(const std::vector<aiDraw>& draws);
// Count and miss of every digit on every ball over the last `window` draws (100 when 0 or less).
std::string buildPositionDigitStats(const std::vector<aiDraw>& draws, int window);
// The hot view of the last 50 draws ("no_draws" without draws).
std::string hotHint(const std::vector<aiDraw>& draws);
// The codes bet on the newest issue of the review's detail lines ("no_recent_records").
std::string lastIssuePicksHint(const std::vector<std::string>& detailLines);
// The trimmed text as a number above 0.
std::optional<double> parsePositiveFloat(std::string_view text);
// The quota tier hint line (with its line break), empty without a positive quota.
std::string quotaTierLine(std::string_view quota);

struct PromptInput {
  std::vector<std::string> allowCodes;  // sorted
  std::vector<std::string> minText, maxText, oddsText;  // per allowed code
  std::vector<aiDraw> draws;                            // oldest first
  BetReview review;
  std::string quota;
  std::string issue;
  int pickCount = 5;
  std::vector<long long> fixedBalls;  // normalised
  bool enableMain = true;
  bool enableSingle13 = true;
  std::string nonce;  // nanoseconds since 1970 as decimal text
};

std::string buildAIPrompt(const PromptInput& in);

}  // namespace vo28::ai
