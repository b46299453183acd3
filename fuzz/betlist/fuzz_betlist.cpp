// Any bytes as a settled and as an unsettled bet-list answer; the row invariants the
// pages rely on must hold for every answer that parses.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "siterows/betchecked.h"
#include "siterows/unsettled.h"

namespace {

void check(const vo28::Result<vo28::siterows::answerparse::BetListResult>& r) {
  if (!r.ok()) {
    if (r.err.message().empty()) std::abort();
    return;
  }
  const auto& rows = r.value.Rows;
  if (rows.size() < 2 || !rows.back().IsSummary || r.value.PageRows <= 0) std::abort();
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].IsSummary) std::abort();
    if (rows[i].IsNoData && rows.size() != 2) std::abort();
  }
  for (int i = -1; i <= static_cast<int>(rows.size()); ++i) {
    for (int col = -1; col <= vo28::siterows::answerparse::kBetColumns; ++col) {
      (void)vo28::siterows::answerparse::BetCellText(rows, i, col);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  check(vo28::siterows::betchecked::ParseGetBetCheckedJSON(in));
  check(vo28::siterows::unsettled::ParseGetUncheckBetListJSON(in));
  return 0;
}
