// Any bytes as a quota answer of the member site (and as the stored answer the statistics
// read). The amounts do not depend on the answer's layout: the compacted text and the
// decoded value written back read the same two amounts as the answer itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "accounts/answers.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto amounts = vo28::accounts::parseQueryAmounts(body);
  const std::string compact = vo28::accounts::compactJSON(body);
  if (vo28::accounts::parseQueryAmounts(compact) != amounts) std::abort();
  const auto j = vo28::ParseJSONText(body);
  if (j.is_discarded()) {
    if (!amounts.first.empty() || !amounts.second.empty()) std::abort();  // amounts only from JSON
    if (compact != body) std::abort();                                     // anything else unchanged
    return 0;
  }
  const std::string dumped = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (vo28::accounts::parseQueryAmounts(dumped) != amounts) std::abort();
  return 0;
}
