/*
 * Builds the text prompt sent to the betting AI from draws, odds, value limits and the bet review,
 * together with the statistics helpers that feed it. Draws arrive oldest first. lastN cuts the
 * newest ones, and digitStats counts each digit per ball with its current miss. hotHint,
 * buildAIStatsSummary and buildPositionDigitStats render those counts as labelled text.
 * buildAIPrompt joins the fixed rules, the pick-count rules chosen by the number of fixed balls,
 * and every computed section into one string; the helpers keep no state.
 */
#include "ai/prompt.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "ai/settings.h"
#include "core/format.h"
#include "model/issue.h"
#include "plans/plan_types.h"

namespace vo28::ai {

namespace {

std::int64_t sumOf(const aiDraw& d) { return d.A + d.B + d.C; }
// Any ball number other than 1 or 2 reads C.
std::int64_t ballOf(const aiDraw& d, int ball) { return ball == 1 ? d.A : ball == 2 ? d.B : d.C; }

std::vector<aiDraw> lastN(const std::vector<aiDraw>& draws, std::size_t n) {
  // With n draws or fewer, the whole list is copied unchanged.
  if (draws.size() <= n) return draws;
  return std::vector<aiDraw>(draws.end() - static_cast<std::ptrdiff_t>(n), draws.end());
}

// Indexed [ball 0..2][digit 0..9]; miss holds how many draws have come since the digit last showed
// on that ball.
struct DigitStats {
  std::array<std::array<int, 10>, 3> count{};
  std::array<std::array<int, 10>, 3> miss{};
};

DigitStats digitStats(const std::vector<aiDraw>& win) {
  DigitStats s;
  const int n = static_cast<int>(win.size());
  for (int b = 0; b < 3; ++b) {
    // A digit never seen keeps miss n, the window size.
    for (int d = 0; d < 10; ++d) s.miss[b][d] = n;
    for (int i = 0; i < n; ++i) {
      auto v = ballOf(win[static_cast<std::size_t>(i)], b + 1);
      // Values outside 0..9 are skipped, so they neither count nor reset a miss; for example, n=50
      // with digit 3 last at index 47 gives miss 2.
      if (v < 0 || v > 9) continue;
      s.count[b][v]++;
      s.miss[b][v] = n - 1 - i;  // later draws overwrite: the newest showing wins
    }
  }
  return s;
}

std::string joinLines(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += v[i];
  }
  return out;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    // Splits on the six ASCII whitespace characters, so runs of blanks yield no empty fields.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace

std::string buildPositionDigitStats(const std::vector<aiDraw>& draws, int window) {
  // A non-positive window falls back to 100. The text lists 百位, 十位 and 个位 in that order, each with
  // all ten digits as count次/漏miss.
  if (window <= 0) window = 100;
  auto s = digitStats(lastN(draws, static_cast<std::size_t>(window)));
  std::array<std::string, 3> balls;
  for (int b = 0; b < 3; ++b) {
    std::vector<std::string> parts;
    for (int d = 0; d < 10; ++d) parts.push_back(fmt::format("{}:{}次/漏{}", d, s.count[b][d], s.miss[b][d]));
    balls[b] = joinLines(parts, " ");
  }
  return "百位[" + balls[0] + "] 十位[" + balls[1] + "] 个位[" + balls[2] + "]";
}

std::string buildAIStatsSummary(const std::vector<aiDraw>& draws) {
  if (draws.empty()) return "no_data";
  int big = 0, small = 0, odd = 0, even = 0, zh7 = 0, zh8 = 0, zh9 = 0, zh10 = 0, xs = 0, xb = 0, dragon = 0,
      tiger = 0, tie = 0;
  for (const auto& d : draws) {
    auto s = sumOf(d);
    // Sums from 14 up are big, and the four combos cross size with parity: ZH7 big odd, ZH8 big
    // even, ZH9 small odd, ZH10 small even.
    bool isBig = s >= 14, isOdd = s % 2 != 0;
    (isBig ? big : small)++;
    (isOdd ? odd : even)++;
    if (isBig && isOdd) zh7++;
    if (isBig && !isOdd) zh8++;
    if (!isBig && isOdd) zh9++;
    if (!isBig && !isOdd) zh10++;
    if (s <= 5) xs++;
    if (s >= 22) xb++;
    if (d.A > d.C) dragon++;
    else if (d.A < d.C) tiger++;
    else tie++;
  }
  // The arguments are passed as zh7, zh9, zh8, zh10 so they match the labels 大单, 小单, 大双, 小双. The
  // counts cover every draw given, while the position stats use only the newest 100.
  return fmt::format(
      "样本={}\n双面:大={} 小={} 单={} 双={}\n组合:大单={} 小单={} 大双={} 小双={}\n极值:极小(sum<=5)={} "
      "极大(sum>=22)={}\n龙虎:龙={} 虎={} 和={}\n定位球近100:{}",
      draws.size(), big, small, odd, even, zh7, zh9, zh8, zh10, xs, xb, dragon, tiger, tie,
      buildPositionDigitStats(draws, 100));
}

std::string hotHint(const std::vector<aiDraw>& draws) {
  if (draws.empty()) return "no_draws";
  // Only the newest 50 draws count here.
  auto win = lastN(draws, 50);
  int big = 0, small = 0, odd = 0, even = 0;
  std::map<std::string, int> zh = {{"ZH7", 0}, {"ZH8", 0}, {"ZH9", 0}, {"ZH10", 0}};
  for (const auto& d : win) {
    auto s = sumOf(d);
    bool isBig = s >= 14, isOdd = s % 2 != 0;
    (isBig ? big : small)++;
    (isOdd ? odd : even)++;
    zh[isBig ? (isOdd ? "ZH7" : "ZH8") : (isOdd ? "ZH9" : "ZH10")]++;
  }
  std::vector<std::pair<std::string, int>> combos(zh.begin(), zh.end());
  // Combos sort by count descending, then by code as a string, so a tie between ZH10 and ZH7 lists
  // ZH10 first.
  std::sort(combos.begin(), combos.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  std::vector<std::string> zhParts;
  for (const auto& [code, n] : combos) zhParts.push_back(fmt::format("{}={}", code, n));
  auto st = digitStats(win);
  std::array<std::string, 3> tops;
  for (int b = 0; b < 3; ++b) {
    std::vector<int> digits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Hot digits rank by count descending, then by smaller miss, then by lower digit; the first
    // five are shown per ball.
    std::sort(digits.begin(), digits.end(), [&](int x, int y) {
      if (st.count[b][x] != st.count[b][y]) return st.count[b][x] > st.count[b][y];
      if (st.miss[b][x] != st.miss[b][y]) return st.miss[b][x] < st.miss[b][y];
      return x < y;
    });
    std::vector<std::string> parts;
    for (int i = 0; i < 5; ++i) {
      parts.push_back(fmt::format("{}({}/miss{})", digits[i], st.count[b][digits[i]], st.miss[b][digits[i]]));
    }
    tops[b] = joinLines(parts, " ");
  }
  return fmt::format(
      "window={}(near_last)\nDX热:大={} 小={}\nDS热:单={} 双={}\nZH热:{}\n百位热号Top5:{}\n十位热号Top5:{}\n个位热号Top5:{}",
      win.size(), big, small, odd, even, joinLines(zhParts, " "), tops[0], tops[1], tops[2]);
}

// Expects lines newest first, with tokens issue=... and code=...; a line lacking either is skipped
// without ending the group.
std::string lastIssuePicksHint(const std::vector<std::string>& detailLines) {
  std::string lastIssue;
  // Codes go into a set, so duplicates collapse and the picks come out sorted.
  std::set<std::string> codes;
  for (const auto& line : detailLines) {
    if (TrimSpace(line).empty()) continue;
    std::string issue, code;
    for (const auto& f : splitFields(line)) {
      if (f.rfind("issue=", 0) == 0) issue = f.substr(6);
      if (f.rfind("code=", 0) == 0) code = ToUpperASCII(TrimSpace(f.substr(5)));
    }
    if (issue.empty() || code.empty()) continue;
    if (lastIssue.empty()) lastIssue = issue;
    // A simulated record and a real order of one issue may write it with or without
    // leading zeros: the group ends at the first other issue by number.
    if (issue != lastIssue && !model::sameIssue(issue, lastIssue)) break;
    codes.insert(code);
  }
  if (lastIssue.empty()) return "no_recent_records";
  return fmt::format("last_issue={} picks={}", lastIssue, joinLines(std::vector<std::string>(codes.begin(), codes.end()), ","));
}

std::optional<double> parsePositiveFloat(std::string_view text) {
  auto t = std::string(TrimSpace(text));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  // The whole trimmed text must parse, strtod must not report a range error, and the value must be
  // above zero: "12.5" gives 12.5, while "12a", "0" and "-3" give none.
  if (end != t.c_str() + t.size() || errno != 0 || !(v > 0) || v != v) return std::nullopt;
  return v;
}

std::string quotaTierLine(std::string_view quota) {
  auto q = parsePositiveFloat(quota);
  if (!q) return "";
  // Quota tiers: up to 100 suggests 1~3, up to 500 gives 3~10, up to 2000 gives 10~30, and above
  // that 20~60; for example, quota 800 gives 10~30. An unparsable or non-positive quota adds no
  // line.
  double lo = 20, hi = 60;
  if (*q <= 100) lo = 1, hi = 3;
  else if (*q <= 500) lo = 3, hi = 10;
  else if (*q <= 2000) lo = 10, hi = 30;
  return fmt::format("额度≈{:.0f}：可参考单项整数大致落在 {:.0f}~{:.0f}（随把握度在区间内浮动）；不要长期把绝大多数码都压在各自 min 上。\n",
                     *q, lo, hi);
}

std::string buildAIPrompt(const PromptInput& in) {
  const int k = in.pickCount;
  std::string ballRule, countRule;
  const auto nb = static_cast<long long>(in.fixedBalls.size());
  // With two or more fixed balls, each position needs exactly k picks and the item cap grows to
  // k*nb+12, so k=2 with three balls allows 18 items. Otherwise only one position is allowed, with
  // at most 12 items.
  if (nb >= 2) {
    ballRule = fmt::format(
        "   - 定位球：本期同时下注 {} 个位置（{}），每个位置各选恰好 {} 个球（例如第一球选 B1QH2、第二球选 B2QH7）；\n"
        "     不允许出现这些位置以外的定位球。\n",
        nb, plans::singleBallLabelList(in.fixedBalls), k);
    countRule = fmt::format("4) items 数量 1~{}（定位球要覆盖上述 {} 个位置、每位置 {} 个，剩余名额再选双面/组合/极值等）；\n",
                            k * nb + 12, nb, k);
  } else {
    ballRule = fmt::format(
        "   - 定位球：只能选 1 个位置（百位B1 / 十位B2 / 个位B3），并在该位置选择恰好 {} 个球（例如 B1QH2,B1QH7...）；\n"
        "     不允许同时选多个位置的定位球。\n",
        k);
    countRule = fmt::format("4) items 数量 1~12（如果包含定位球，优先保证定位球数量为 {}，再在剩余名额里选择双面/组合/极值等）；\n", k);
  }
  std::vector<std::string> recent;
  // Only the newest 20 draws are listed, oldest to newest.
  for (const auto& d : lastN(in.draws, 20)) recent.push_back(fmt::format("{},{},{}", d.A, d.B, d.C));
  std::vector<std::string> defs, odds, limits;
  // oddsText, minText and maxText are read in parallel with allowCodes by index. A short list
  // gives empty odds and min/max 0, and a code without a definition is left out of code_defs only.
  for (std::size_t i = 0; i < in.allowCodes.size(); ++i) {
    const auto& c = in.allowCodes[i];
    if (const auto* d = aiValueCodeDefOf(c)) defs.push_back(fmt::format("{}|{}|{}", d->Category, d->Name, c));
    odds.push_back(fmt::format("{}:odds={}", c, TrimSpace(i < in.oddsText.size() ? in.oddsText[i] : "")));
    limits.push_back(fmt::format("{}:min={},max={}", c, i < in.minText.size() ? in.minText[i] : "0",
                                 i < in.maxText.size() ? in.maxText[i] : "0"));
  }
  std::string p;
  p += "你是投注决策AI。请只返回严格 JSON，不要 markdown。\n";
  p += "返回格式：{\"items\":[{\"code\":\"DX1\",\"amount\":3},{\"code\":\"ZH7\",\"amount\":5}],\"reason\":\"简短原因\"}\n";
  p += "要求：\n";
  p += "0) 必须满足玩法约束（非常重要）：\n";
  p += "   - 大/小（DX1/DX2）只能选 1 个；单/双（DS3/DS4）只能选 1 个；\n";
  p += "   - 组合（ZH7~ZH10）固定选 2 个（只能2个，不能1个，不能3个）。并且要结合走势：\n";
  p += "     * 若近10期“单/双”明显偏一侧（例如 单>=7 或 双>=7），组合优先选同一侧的两码：\n";
  p += "       - 偏单：优先选 大单(ZH7) + 小单(ZH9)\n";
  p += "       - 偏双：优先选 大双(ZH8) + 小双(ZH10)\n";
  p += "     * 若近10期“大/小”明显偏一侧（例如 大>=7 或 小>=7），组合优先覆盖该侧：\n";
  p += "       - 偏大：优先包含 大单/大双 中的1~2码\n";
  p += "       - 偏小：优先包含 小单/小双 中的1~2码\n";
  p += "     * 若走势混乱（单/双、大/小都接近 5:5），再按近100期频次+遗漏做稳健轮换。\n";
  p += "   - 极值（JDX5/JDX6）不是每期都买，必须根据近100期的极值次数与当前遗漏来决定“买/不买”（可为0个）；若买只能选 1 个；\n";
  p += ballRule;
  p += "1) code 必须从 allow_codes 中选择；\n";
  p += "2) amount 必须是正整数；不要每期都把绝大多数码压在各自 code_limits 的 min 上，应在 min~max 内按把握度拉开梯度（可参考额度分层提示）；\n";
  p += "3) amount 必须满足每码的 min/max（0 表示不限制）；\n";
  p += countRule;
  p += "5) 必须基于 hot_hint + stats + quota + recent_draws + odds + miss(遗漏) 进行决策，优先按“热门开奖/热号”下注：\n";
  p += "   - 大小单双需要根据近100期结构判断“跟长龙”或“跳买”（乱开时减少介入），不要固定同一方向；\n";
  p += "   - 组合与单球1-3是主策略，必须明显偏向 hot_hint 里更热的象限/热号（count高且 miss 不要太大）；\n";
  p += "   - 什么时候买 极大/极小：结合极值出现频率、当前遗漏、近期波动，并考虑赔率（odds）与资金；\n";
  p += "   - 什么时候买 定位球：优先选择 hot_hint 给出的 Top 热号（count高、miss较低），不要长期追极冷高遗漏号；\n";
  p += "     每期在同一位置挑选固定数量的热号（按设置的选号数），必要时可混入1个温号，但不要长期追极冷高遗漏号；\n";
  p += "   - 必须参考 last_issue_picks，避免连续两期 items 完全一样（除非 hot_hint 强烈一致且你在 reason 里说明）。\n";
  p += "quota=" + std::string(TrimSpace(in.quota)) + "\n";
  p += "issue=" + std::string(TrimSpace(in.issue)) + "\n";
  p += "nonce=" + in.nonce + "\n";
  p += fmt::format("play_mode_switch: main={} single13={}（必须遵守；若某玩法为false，则该玩法代码不得出现在items）\n",
                   boolText(in.enableMain), boolText(in.enableSingle13));
  // quotaTierLine ends in its own newline, so an empty result leaves no blank line.
  p += quotaTierLine(in.quota);
  p += "last_issue_picks:\n" + lastIssuePicksHint(in.review.details) + "\n";
  p += "hot_hint:\n" + hotHint(in.draws) + "\n";
  p += "bet_review_full_history_analysis:\n" + in.review.analysis + "\n";
  p += "bet_review_recent_detail(newest_first,max120):\n" + joinLines(in.review.details, "\n") + "\n";
  p += "bet_review_summary_line:\n" + in.review.summary + "\n";
  p += "recent_draws_last20(old->new):\n" + joinLines(recent, " | ") + "\n";
  p += "stats:\n" + buildAIStatsSummary(in.draws) + "\n";
  p += "code_defs(category|name|code):\n" + joinLines(defs, "\n") + "\n";
  p += "allow_codes:\n" + joinLines(in.allowCodes, ",") + "\n";
  p += "odds_by_code:\n" + joinLines(odds, "\n") + "\n";
  // The sections follow in a fixed order, and this last one, code_limits, has no trailing newline.
  p += "code_limits:\n" + joinLines(limits, "\n");
  return p;
}

}  // namespace vo28::ai
