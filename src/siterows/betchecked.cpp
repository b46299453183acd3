/*
 * Fills the shared bet-list reader's spec with the settled list's field names and texts;
 * ParseGetBetCheckedJSON hands each answer body with that spec to ParseBetList.
 */
#include "siterows/betchecked.h"

#include <array>

namespace vo28::siterows::betchecked {

namespace {

using namespace std::string_view_literals;

constexpr std::array kIssue{"Installments"sv, "Issue"sv, "期数"sv, "Qihao"sv};
constexpr std::array kRebate{"Rebate"sv, "ReturnWater"sv, "ReturnAmount"sv, "earnOdds"sv, "退水"sv, "Fanshui"sv};
constexpr std::array kResult{"Result"sv, "Profit"sv, "WinLoss"sv, "结果"sv, "Yinkui"sv};
constexpr std::array kSumAmount{"totalBettingAmount"sv, "BettingAmount"sv};
constexpr std::array kSumResult{"totalResult"sv, "Result"sv};

// The empty summaryRebateNames leave the summary row's rebate cell blank, and the empty exact-key
// list sends a blank summary result straight to "0".
const answerparse::BetListSpec kSpec{
    .issueNames = kIssue,
    .rebateNames = kRebate,
    .resultNames = kResult,
    .summaryLabel = "总计：{} 笔",
    .summaryAmountNames = kSumAmount,
    .summaryRebateNames = {},
    .summaryResultNames = kSumResult,
    .summaryResultExactKeys = {},
    .noDataText = "暂无数据!",
    .unrecognisedText = "未识别 getBetChecked 数据结构",
};

}  // namespace

Result<ParseResult> ParseGetBetCheckedJSON(std::string_view body) { return answerparse::ParseBetList(body, kSpec); }

}  // namespace vo28::siterows::betchecked
