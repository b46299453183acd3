#pragma once
// Small rules shared by every follow placer, the aggregation and the follow report: text
// normalisation, the single-ball key-code readers, the order of follow bet items, follow
// ratios and the amount text of a followed bet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "core/money.h"

namespace vo28::follow {

// Trimmed, with every ideographic space (U+3000), space, tab, CR and LF removed.
std::string normalizeCN(std::string_view s);

// ZH7, ZH8, ZH9 or ZH10 (trimmed, any case).
bool isComboCode(std::string_view code);

struct DigitCode {
  int ball = 0;   // 1 to 3
  int digit = 0;  // 0 to 9
};
// "B<ball>QH<digit>" with ball 1 to 3 and digit 0 to 9.
std::optional<DigitCode> parseSingle13DigitCode(std::string_view code);

struct LMCode {
  int ball = 0;      // 1 to 3
  std::string side;  // "DA" big, "X" small, "D" odd, "S" even
};
// "B<ball>LM_DA", "_X", "_D", "_S" (prefix test in this order).
std::optional<LMCode> parseSingle13LMCode(std::string_view code);

// The text follow bet items are sorted by (byte order): balls 1 to 3, two-sided,
// combinations, sums, extremes and triple, dragon/tiger, the rest.
std::string tgBetItemSortKey(std::string_view code);

// A follow ratio is a percentage; one trailing "%" and surrounding blanks are allowed.
// Blank, unreadable, 0 or negative reads as 1.
double parseTGPercent(std::string_view text);
// The ratio in millionths of a percent (1% = 1'000'000), read as parseTGPercent does.
// Amounts are scaled with it in whole numbers.
std::int64_t parseRatioMicros(std::string_view text);
// Two decimals, then one trailing "0" and one trailing "." removed: 50 -> "50.0".
std::string formatPercentText(double ratio);
// The ratio text to store: the typed number as it stands (without "%"), "1" when it is not
// a number above 0.
std::string normalizeBetRatioPercent(std::string_view text);
// The stored ratio as shown: the text without "%" (or "1" when blank) followed by "%".
std::string formatBetRatioPercent(std::string_view text);

// The amount text of a bet item: two decimals, then one trailing "0" and one trailing "."
// removed (10 -> "10.0", 12.5 -> "12.5"); empty below 1 (such an amount cannot be bet).
std::string formatBetAmountByRatio(Cents amount);
// amount * ratio / 100, to the nearest cent (half away from zero).
Cents scaleByRatio(Cents amount, std::int64_t ratio_micros);

// The platform's creation time "YYYY-MM-DD HH:MM:SS" read in the machine's local zone.
std::optional<clock::Time> parseLocalDateTime(std::string_view text);

// Whether a partner (or TG, without a TG issue) order counts for the current issue: the
// same issue as the member site, or created at most `max_age` ago (and not more than 120 s
// in the future).
bool mvOrderIsCurrent(std::string_view order_issue, std::string_view site_issue,
                      std::string_view created_at, const clock::Time& now, std::chrono::seconds max_age);
// The later of two issues (numbers when both read as numbers, else byte order).
std::string mvMaxIssue(std::string_view a, std::string_view b);
// A TG order counts when it is of the TG issue; without a TG issue mvOrderIsCurrent decides.
bool tgOrderBelongsToIssue(std::string_view order_issue, std::string_view tg_issue,
                           std::string_view site_issue, std::string_view created_at,
                           std::chrono::seconds max_age, const clock::Time& now);

// Sum and number plays ("和值", "数字", anything with "总和" or "和值"): never followed.
bool isSumPlayType(std::string_view play_type);

// The key code of a TG order's type fields, or "".
std::string tgCodeByTypeAndSubtype(std::string_view game_type, std::string_view play_type,
                                   std::string_view play_subtype, std::string_view play_path);
// "<ball>/<pick>" (ball 1 to 3, pick a digit or 大/小/单/双) to a single-ball code, or "".
std::string tgSSCCodeFromSubtype(std::string_view subtype);
// The key code of a partner order's play type and subtype, or "".
std::string mvCodeByTypeAndSubtype(std::string_view game_type, std::string_view play_type,
                                   std::string_view play_subtype, std::string_view play_path);

}  // namespace vo28::follow
