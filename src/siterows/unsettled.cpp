#include "siterows/unsettled.h"

#include <array>

namespace vo28::siterows::unsettled {

namespace {

using namespace std::string_view_literals;

constexpr std::array kLotteryType{"LotteryType"sv, "Type"sv, "GameType"sv, "类型"sv, "Leixing"sv};
constexpr std::array kRebate{"Rebate"sv,   "ReturnWater"sv, "ReturnAmount"sv, "ReturnValue"sv,
                             "earnOdds"sv, "reportPoint"sv, "退水"sv,         "Fanshui"sv};
constexpr std::array kWinAmount{"WinAmount"sv, "MayWinAmount"sv, "PotentialWin"sv, "EarnAmount"sv,
                                "可赢金额"sv,  "Profit"sv,       "ResultFmt"sv,    "Result"sv};
constexpr std::array kSumAmount{"totalBettingAmount"sv, "BettingAmount"sv, "TotalBet"sv};
constexpr std::array kSumRebate{"reportPoint"sv, "sumPoint"sv, "Rebate"sv};
constexpr std::array kSumWin{"totalWinAmount"sv, "MayWinAmount"sv, "WinAmount"sv,  "TotalEarn"sv,
                             "PotentialWin"sv,   "totalResult"sv,  "Result"sv};
constexpr std::array kSumWinExact{"totalWinAmount"sv, "totalResult"sv, "Result"sv};

const answerparse::BetListSpec kSpec{
    .issueNames = kLotteryType,
    .rebateNames = kRebate,
    .resultNames = kWinAmount,
    .summaryLabel = "累计：{} 笔",
    .summaryAmountNames = kSumAmount,
    .summaryRebateNames = kSumRebate,
    .summaryResultNames = kSumWin,
    .summaryResultExactKeys = kSumWinExact,
    .noDataText = "暂无数据",
    .unrecognisedText = "未识别 getUncheckBetList 数据结构",
};

}  // namespace

Result<ParseResult> ParseGetUncheckBetListJSON(std::string_view body) {
  return answerparse::ParseBetList(body, kSpec);
}

}  // namespace vo28::siterows::unsettled
