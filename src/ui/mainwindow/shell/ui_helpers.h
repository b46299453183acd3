#pragma once
// Small texts and tests that several pages share: previous-issue and countdown texts, the
// window title with the current issue, quota amounts out of any JSON shape, compact JSON for
// logs, the lost-session test, followed-user list state and the row colours of result tables.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/answers.h"

namespace vo28::ui::mainwindow {

std::string formatPreLotteryNumbers(std::string_view result);
std::string formatPreIssueBlock(std::string_view pre_issue, std::string_view pre_result);
std::string formatInstallCountdown(std::int64_t seconds);

// The fields of the current issue that the title shows.
struct InstallTitle {
  std::string Issue;
  std::string PreIssue;
  std::string PreResult;
  std::int64_t CloseSeconds = 0;
  std::int64_t DrawSeconds = 0;
};
std::string formatMainWindowTitleWithInstall(std::string_view base_title, std::string_view lottery_type,
                                             const InstallTitle& in);
// "<title> · v<stamp>" with the defaults "VU28vadado" and "dev".
std::string baseWindowTitle(std::string_view configured_title, std::string_view build_stamp);

// The answer readers shared with the accounts engine (quota amounts, compact JSON, the
// login-page and lost-session tests) live there, Qt-free.
using accounts::anyToNumString;
using accounts::compactJSON;
using accounts::findValueByKeyContains;
using accounts::findValueByKeyEqual;
using accounts::pageLooksLikeLogin;
using accounts::parseQueryAmounts;
using accounts::querySessionLooksInvalid;

// "JND28WEB" for that code or its label, else "JND282".
std::string rawLotteryTypeOf(std::string_view label);

std::string describeUserListState(std::string_view status_view, std::string_view ratio_sort,
                                  std::string_view mode_sort);
struct UserListTitles {
  std::string mode, ratio, status;
};
UserListTitles userListHeaderTitles(std::string_view status_view, std::string_view ratio_sort,
                                    std::string_view mode_sort);
double parseRatioPercent(std::string_view text);
std::vector<int> userListOrder(int n, std::string_view status_view, std::string_view ratio_sort,
                               std::string_view mode_sort, const std::function<std::string(int)>& status_of,
                               const std::function<std::string(int)>& mode_of,
                               const std::function<double(int)>& ratio_of);

bool rowHasWin(std::string_view text);
// True when the row's amount reads as a number above 0 (",", "¥", "￥", "+" ignored).
bool rowIsPositive(std::string_view text);

}  // namespace vo28::ui::mainwindow
