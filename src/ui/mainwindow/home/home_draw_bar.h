#pragma once
// The rule of the seconds-before-close editor of the home page.
#include <optional>
#include <string_view>

namespace vo28::ui::mainwindow {

// The seconds typed on the home page: an integer from 1 to 120, else none.
std::optional<int> typedBetBeforeCloseSec(std::string_view typed);

}  // namespace vo28::ui::mainwindow
