#pragma once
// Rows of the follow report: for one issue, the followed users' source orders lined up with
// the orders this system placed, one row per key code. A source order is mapped to the codes
// the follow engine bets for it in its user's mode (a reversed order sits beside the
// opposite code); orders the engine never follows get a row each with a fixed note.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/money.h"

namespace vo28::follow {

// One source order of the selected issue with its user's follow settings.
struct FollowDetailRow {
  std::string Source;
  std::string Issue;
  std::int64_t UserID = 0;
  std::string DisplayName;
  std::string UserName;
  std::string TGAccount;
  std::string Account;
  std::string Mode;   // "跟投", "反投" or "-"
  std::string Ratio;  // shown percent
  std::string Play;
  std::string Content;
  std::string Amount;
  std::string Rate;
  std::string Time;
  std::string ModeRaw;
  std::string GameType;
  std::string PlayTypeRaw;
  std::string PlaySubtype;
  std::string PlayPath;
  Cents BetAmount = 0;

  bool operator==(const FollowDetailRow&) const = default;
};

// One of our orders of the selected issue.
struct FollowLocalRow {
  std::int64_t AccountID = 0;
  std::string Account;
  std::string Play;     // Chinese name of the key code
  std::string Content;  // the key code
  std::string Amount;
  std::string Odds;
  std::string Time;
  std::string Issue;

  bool operator==(const FollowLocalRow&) const = default;
};

// One line of the lower table, thirteen texts in column order.
struct FollowPairRow {
  std::string Issue;
  std::string Source;
  std::string DisplayName;
  std::string UserName;
  std::string UserID;
  std::string Mode;
  std::string Ratio;
  std::string Play;
  std::string SourceContent;
  std::string SourceAmount;
  std::string Account;
  std::string LocalContent;
  std::string LocalAmount;

  bool operator==(const FollowPairRow&) const = default;
};

inline constexpr int kFollowPairColumns = 13;
// The text of column `col` (0 to 12) of a row; "" outside.
std::string followPairCell(const FollowPairRow& r, int col);

std::vector<FollowPairRow> buildFollowPairRows(std::string_view source, const std::vector<FollowDetailRow>& details,
                                               const std::vector<FollowLocalRow>& locals);

// The play text and the content text of a group of source orders.
std::pair<std::string, std::string> followPlaySummary(const std::vector<const FollowDetailRow*>& details);

// Distinct non-blank items (trimmed, first kept) joined; beyond `limit` the first `limit`
// and " 等N项".
std::string joinLimited(const std::vector<std::string>& items, std::string_view sep, int limit);

// At most two decimals, trailing zeros removed: 12.5, 10, 0.
std::string formatFollowAmount(Cents amount);
// The same for a decimal text; a text that is no number comes back trimmed.
std::string formatFollowAmountRaw(std::string_view text);

// "第一球·数字3(B1QH3)", "大(DX1)", or the code alone when it has no other name.
std::string localContentLabel(std::string_view code);

}  // namespace vo28::follow
