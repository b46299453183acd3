// Any bytes as a draw-history answer, as an open-code text and as a stored draw.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "siterows/lotteryresult.h"

using namespace vo28::siterows::lotteryresult;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = ParseRowsFromJSON(in);
  if (r.ok()) {
    for (int i = 0; i < static_cast<int>(r.value.size()); ++i) {
      const Row& row = r.value[static_cast<std::size_t>(i)];
      // Each parsed row keeps issue, time, sum and stored result non-empty, and its Zh text starts
      // with its Dx text.
      if (row.Issue.empty() || row.DateTime.empty() || row.Sum.empty() || row.DBOpenResult.empty()) std::abort();
      if (row.Zh.find(row.Dx) != 0) std::abort();
      for (int col = -1; col <= kColumns; ++col) (void)Value(r.value, i, col);
    }
  } else if (r.err.message().empty()) {
    std::abort();
  }
  auto n = parseFromOpenCode(in);
  // The input's thirds fill the other arguments and the whole input the third; a stored draw must
  // read exactly when the open code alone reads.
  auto p = RowFromPersisted(in.substr(0, size / 3), in.substr(size / 3, size / 3), in, in.substr(2 * size / 3));
  if (n.has_value() != p.has_value()) std::abort();
  (void)detail::formatDrawTime(in);
  return 0;
}
