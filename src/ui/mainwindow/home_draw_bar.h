#pragma once
// Pure rules of the home page's draw bar and of the seconds-before-close setting.
#include <optional>
#include <string>
#include <string_view>


namespace vo28::ui::mainwindow {

inline constexpr const char* kBetBeforeCloseSecKey = "bet_before_close_sec";

// The stored seconds: blank, not an integer or not above 0 gives 5; above 120 gives 120.
int parseBetBeforeCloseSec(std::string_view stored);
// The seconds typed on the home page: an integer from 1 to 120, else none.
std::optional<int> typedBetBeforeCloseSec(std::string_view typed);

}  // namespace vo28::ui::mainwindow
