/*
 * Converts between the stored codes, shown labels and combo indexes of bet modes, bet environments
 * and lottery types, and shortens site addresses. modeIndexExact is the shared mode lookup;
 * unknown mode text falls back to index 1 (random_bet), unknown environments to real, unknown
 * lottery text to JND282.
 */
#include "ui/account/vocabulary.h"

#include <QUrl>

#include "core/format.h"
#include "model/bet_mode.h"

namespace vo28::ui::account {

namespace {

// Exact match of codes, labels and aliases to the combo index of their mode; -1 for none.
int modeIndexExact(std::string_view m) {
  // Matching is exact and case-sensitive here, after the callers trim.
  for (std::size_t i = 0; i < kBetModeCodes.size(); ++i) {
    if (m == kBetModeCodes[i] || m == kBetModeLabels[i]) return static_cast<int>(i);
  }
  // Aliases map onto existing modes: the two TG variants go to "TG投注" at index 2.
  if (m == "tg_follow" || m == "tg_reverse") return 2;
  if (m == "AI策略") return 0;
  if (m == "592投注") return 4;
  if (m == "岚峪跟投") return 3;
  if (m == "592一对一" || m == "592会员一对一") return 5;
  return -1;
}

bool isSimText(std::string_view env) {
  auto l = ToLowerASCII(TrimSpace(env));
  return l == "sim" || l == "模拟" || l == "模拟投注";
}

}  // namespace

std::string BetModeLabel(std::string_view mode) {
  int i = modeIndexExact(TrimSpace(mode));
  // Unknown text gives index 1, for example "foo" gives "随机投注".
  return std::string(kBetModeLabels[i < 0 ? 1 : i]);
}

std::string BetModeCodeFromLabel(std::string_view text) {
  auto t = TrimSpace(text);
  for (std::size_t i = 0; i < kBetModeLabels.size(); ++i) {
    if (t == kBetModeLabels[i]) return std::string(kBetModeCodes[i]);
  }
  int i = modeIndexExact(t);
  return std::string(kBetModeCodes[i < 0 ? 1 : i]);
}

std::pair<std::string, bool> ResolveBetMode(std::string_view mode) { return model::ResolveBetMode(mode); }

int BetModeComboIndex(std::string_view mode) {
  int i = modeIndexExact(TrimSpace(mode));
  return i < 0 ? 1 : i;
}

bool IsMemberOneToOne(std::string_view mode) {
  auto l = ToLowerASCII(TrimSpace(mode));
  // Lower-cases first, so "MEMBER_592_ONE" also matches.
  return l == kModeMember592One || l == "592会员1托1" || l == "592一对一";
}

std::string BetEnvLabel(std::string_view env) { return isSimText(env) ? "模拟投注" : "真实投注"; }

std::string BetEnvCodeFromLabel(std::string_view text) { return isSimText(text) ? "sim" : "real"; }

// Only the code "sim", in any case, selects index 1; labels such as "模拟投注" select 0 here.
int BetEnvComboIndex(std::string_view env) { return EqualFoldASCII(TrimSpace(env), "sim") ? 1 : 0; }

std::string parseLotteryType(std::string_view text) {
  // Any text containing JND28WEB, the combo text "JND28WEB（加拿大网盘）" included, gives JND28WEB;
  // everything else, blank included, gives JND282.
  return ToUpperASCII(TrimSpace(text)).find("JND28WEB") != std::string::npos ? "JND28WEB" : "JND282";
}

std::string LotteryTypeLabel(std::string_view code) {
  auto u = ToUpperASCII(TrimSpace(code));
  if (u == "JND282") return "加拿大2.0";
  if (u == "JND28WEB") return "加拿大网盘";
  // Unknown codes are shown upper-cased.
  return u;
}

std::string PlatformLineLabel(std::string_view url) {
  auto t = TrimSpace(url);
  if (t.empty()) return "";
  QUrl u(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())), QUrl::StrictMode);
  if (u.isValid() && !u.host().isEmpty()) {
    std::string host = u.host().toStdString();
    if (u.port() >= 0) host += ":" + std::to_string(u.port());
    return host;
  }
  std::string s(t);
  if (s.starts_with("https://")) {
    s.erase(0, 8);
  } else if (s.starts_with("http://")) {
    s.erase(0, 7);
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace vo28::ui::account
