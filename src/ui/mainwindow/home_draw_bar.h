#pragma once
// Pure rules of the home page's draw bar and of the seconds-before-close setting.
#include <optional>
#include <string>
#include <string_view>


namespace vo28::ui::mainwindow {

inline constexpr const char* kBetBeforeCloseSecKey = "bet_before_close_sec";
inline constexpr const char* kBetTriggerModeKey = "bet_trigger_mode";

// The stored seconds: blank, not an integer or not above 0 gives 5; above 120 gives 120.
int parseBetBeforeCloseSec(std::string_view stored);
// The seconds typed on the home page: an integer from 1 to 120, else none.
std::optional<int> typedBetBeforeCloseSec(std::string_view typed);

// Trigger modes by combo index: window, realtime, delay; their labels in log lines.
std::string triggerModeCode(int comboIndex);
std::string triggerModeLabel(std::string_view code);

}  // namespace vo28::ui::mainwindow
