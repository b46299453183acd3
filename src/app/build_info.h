#pragma once
#include <string>
#include <string_view>

namespace vo28::app {

// The version shown in the log and the window title: the build stamp ("20261202-0355"),
// else the second build value, else "dev".
std::string buildVersion();
std::string buildVersionFrom(std::string_view stamp, std::string_view value);

}  // namespace vo28::app
