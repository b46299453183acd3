// Any bytes as a history-report answer.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "siterows/historyreport.h"

using namespace vo28::siterows::historyreport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = ParseRowsFromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  // A refused answer must still explain itself with a non-empty message.
  if (!r.ok()) {
    if (r.err.message().empty()) std::abort();
    return 0;
  }
  if (r.value.empty()) std::abort();
  // Indexes run one beyond each end, -1 through size and kColumns, so Value meets out-of-range
  // rows and columns too.
  for (int i = -1; i <= static_cast<int>(r.value.size()); ++i) {
    for (int col = -1; col <= kColumns; ++col) (void)Value(r.value, i, col);
  }
  return 0;
}
