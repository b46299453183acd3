// Any bytes as the content of the AI service's answer, decoded and checked against a fixed set
// of allowed codes, limits and odds as a bet issue does. What is kept holds only allowed codes
// with odds, each once, each amount at least 1 and within its code's limits, at most
// kMaxAcceptedItems items.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/selection.h"

namespace {

using namespace vo28;

const std::vector<std::string> kAllowed = {"DX1", "DX2", "DS3", "ZH7", "ZH8", "B1QH3", "B2LM_DA", "HZ14", "LHH_L"};
const ai::CodeLimits kLimits = {{"DX1", {5, 100}}, {"DX2", {0, 50}}, {"ZH7", {10, 0}}, {"B1QH3", {0, 0}},
                                {"HZ14", {1, 1}}};
const std::map<std::string, std::string> kOdds = {{"DX1", "1.98"}, {"DX2", "1.98"}, {"DS3", "1.98"}, {"ZH7", "3.7"},
                                                  {"ZH8", ""},     {"B1QH3", "9.5"}, {"HZ14", "13"}, {"LHH_L", "2"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto reply = ai::decodeAIReply(content);
  if (!reply) return 0;
  const auto kept = ai::acceptAIReplyItems(*reply, kAllowed, kLimits, kOdds);
  if (static_cast<int>(kept.size()) > ai::kMaxAcceptedItems) std::abort();
  std::set<std::string> seen;
  for (const auto& a : kept) {
    bool allowed = false;
    for (const auto& c : kAllowed) allowed = allowed || c == a.code;
    if (!allowed || !seen.insert(a.code).second) std::abort();
    auto odds = kOdds.find(a.code);
    if (odds == kOdds.end() || odds->second.empty()) std::abort();
    long long mn = 0, mx = 0;
    if (auto l = kLimits.find(a.code); l != kLimits.end()) {
      mn = l->second.first;
      mx = l->second.second;
    }
    if (a.amount < 1 || (mn > 0 && a.amount < mn) || (mx > 0 && a.amount > mx)) std::abort();
  }
  return 0;
}
