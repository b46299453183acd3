/*
 * Maps stored bet-mode text to one of six canonical codes, and tells which of those codes follow
 * other users' bets.
 */
#include "model/bet_mode.h"

#include <array>

#include "core/format.h"

namespace vo28::model {

namespace {
constexpr std::array<std::string_view, 6> kCodes = {"ai_strategy", "random_bet", "tg_bet",
                                                   "mv_bet",      "member_592", "member_592_one"};
}  // namespace

std::pair<std::string, bool> ResolveBetMode(std::string_view mode) {
  auto t = TrimSpace(mode);
  if (t.empty()) return {"random_bet", true};
  auto codeOf = [](std::string_view s) -> std::string {
    for (auto c : kCodes) {
      if (s == c) return std::string(c);
    }
    if (s == "tg_follow" || s == "tg_reverse") return "tg_bet";
    return "";
  };
  // Tried in order: the exact code or tg alias, then the same after lower-casing (so "TG_BET"
  // resolves), then the Chinese labels on the trimmed text. An unknown text comes back trimmed
  // with false, e.g. " foo " gives ("foo", false).
  if (auto c = codeOf(t); !c.empty()) return {c, true};
  if (auto c = codeOf(ToLowerASCII(t)); !c.empty()) return {c, true};
  if (t == "AI策略" || t == "AI预测") return {"ai_strategy", true};
  if (t == "TG投注") return {"tg_bet", true};
  if (t == "592会员" || t == "592投注") return {"member_592", true};
  if (t == "岚峪投注" || t == "岚峪跟投") return {"mv_bet", true};
  if (t == "592一对一" || t == "592会员1托1" || t == "592会员一对一") return {"member_592_one", true};
  if (t == "随机投注") return {"random_bet", true};
  return {std::string(t), false};
}

bool IsFollowBetMode(std::string_view mode) {
  auto l = ToLowerASCII(TrimSpace(mode));
  return l == "mv_bet" || l == "tg_bet" || l == "member_592" || l == "member_592_one";
}

}  // namespace vo28::model
