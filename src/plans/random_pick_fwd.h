#pragma once
#include <map>
#include <string>
#include <vector>

namespace vo28::plans {
// Fixed numbers carried over from the previous issue: ball slot (1 to 5) to key codes.
using FixedNumbers = std::map<int, std::vector<std::string>>;
}  // namespace vo28::plans
