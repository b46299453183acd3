#pragma once
// The coded settings of an account (bet mode, bet environment, lottery type, handicap):
// stored codes, the labels the tables and dialogs show, accepted aliases and combo orders.
// Pure text functions; every one trims its input first. Safe from any thread.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vo28::ui::account {

inline constexpr std::string_view kModeAIStrategy = "ai_strategy";
inline constexpr std::string_view kModeRandomBet = "random_bet";
inline constexpr std::string_view kModeTGBet = "tg_bet";
inline constexpr std::string_view kModeMVBet = "mv_bet";
inline constexpr std::string_view kModeMember592 = "member_592";
inline constexpr std::string_view kModeMember592One = "member_592_one";

// Combo order of the bet modes (index = position).
inline constexpr std::array<std::string_view, 6> kBetModeCodes = {kModeAIStrategy, kModeRandomBet, kModeTGBet,
                                                                  kModeMVBet,      kModeMember592,  kModeMember592One};
inline constexpr std::array<std::string_view, 6> kBetModeLabels = {"AI预测", "随机投注", "TG投注",
                                                                   "岚峪投注", "592会员",  "592会员1托1"};
inline constexpr std::array<std::string_view, 2> kBetEnvLabels = {"真实投注", "模拟投注"};
inline constexpr std::array<std::string_view, 2> kLotteryTypeComboTexts = {"JND28WEB（加拿大网盘）", "JND282（加拿大2.0）"};
inline constexpr std::array<std::string_view, 4> kHandicaps = {"A", "B", "C", "D"};

std::string BetModeLabel(std::string_view mode);
std::string BetModeCodeFromLabel(std::string_view text);
// The strict reading used where betting starts: (code, true) or (trimmed text, false).
std::pair<std::string, bool> ResolveBetMode(std::string_view mode);
int BetModeComboIndex(std::string_view mode);
bool IsMemberOneToOne(std::string_view mode);

std::string BetEnvLabel(std::string_view env);
std::string BetEnvCodeFromLabel(std::string_view text);
int BetEnvComboIndex(std::string_view env);

std::string parseLotteryType(std::string_view text);
std::string LotteryTypeLabel(std::string_view code);

// The short name of a site address in logs and tables: host[:port].
std::string PlatformLineLabel(std::string_view url);

}  // namespace vo28::ui::account
