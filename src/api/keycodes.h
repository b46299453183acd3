#pragma once
// Key codes: the member site's names of bet targets ("HZ1", "DX1", "B2QH7", "LHH_L", ...),
// their Chinese names for the operator, the site's order of the main-plane codes and the
// plane ("main" or "single13") a code belongs to. Codes are compared trimmed and upper-cased.

#include <string>
#include <string_view>
#include <vector>

namespace vo28::api {

inline constexpr std::string_view kPlaneMain = "main";
inline constexpr std::string_view kPlaneSingle13 = "single13";

// The Chinese name of a code; a code without a name is shown trimmed and upper-cased.
std::string PlaceBetKeyCodeCN(std::string_view code);

// The 42 main-plane codes in the site's order (HZ1..HZ28, two-sided, specials, combinations
// with ZH9 before ZH8, colours with SB3 before SB2, BZ4).
const std::vector<std::string>& placeBetKeyCodeOrder();

// The 45 single-ball-plane codes: LHH_L, LHH_H, LHH_HE, then for balls 1 to 3 the digits
// 0 to 9 and big, small, odd, even.
const std::vector<std::string>& single13CodeOrder();

// "single13" for the codes of the balls (beginning B1, B2, B3) and the three dragon/tiger/tie
// codes, "main" for every other code.
std::string_view KeyCodePlane(std::string_view code);

}  // namespace vo28::api
