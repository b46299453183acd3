// The prompt's summaries and the whole template for fixed inputs (a golden text).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ai/prompt.h"

namespace vo28::ai {
namespace {

std::vector<aiDraw> draws(std::initializer_list<std::array<int, 3>> l) {
  // Turns each {first, second, third} triple into an aiDraw, keeping the given order.
  std::vector<aiDraw> v;
  for (const auto& d : l) v.push_back({d[0], d[1], d[2]});
  return v;
}

TEST(PromptStats, CountsEveryFigureOfTheDraws) {
  // The sums are 5 and 27: 5 is small, odd and extreme-small (<=5), 27 is big, odd and
  // extreme-big. Under 龙虎, 1 against 2 counts as 虎 and 9 against 9 counts as 和.
  auto s = buildAIStatsSummary(draws({{1, 2, 2}, {9, 9, 9}}));
  EXPECT_EQ(s.substr(0, s.find("\n定位球")),
            "样本=2\n双面:大=1 小=1 单=2 双=0\n组合:大单=1 小单=1 大双=0 小双=0\n极值:极小(sum<=5)=1 极大(sum>=22)=1\n"
            "龙虎:龙=0 虎=1 和=1");
  EXPECT_EQ(buildAIStatsSummary({}), "no_data");
}

TEST(PromptStats, MissIsTheWindowWhenAbsentAndZeroForTheNewestDraw) {
  // A window of 0 takes every draw. Digit 1 appears in the newest draw, so its miss is 0; digit 4
  // appears one draw earlier, so its miss is 1; absent digits report the window size, 3.
  auto s = buildPositionDigitStats(draws({{1, 2, 3}, {4, 5, 6}, {1, 0, 0}}), 0);
  EXPECT_EQ(s.substr(0, s.find(']') + 1), "百位[0:0次/漏3 1:2次/漏0 2:0次/漏3 3:0次/漏3 4:1次/漏1 5:0次/漏3 6:0次/漏3 "
                                          "7:0次/漏3 8:0次/漏3 9:0次/漏3]");
  // A window of 2 leaves the first draw out; a ball outside 0..9 counts nowhere.
  auto w = buildPositionDigitStats(draws({{1, 2, 3}, {12, 5, 6}, {4, 0, 0}}), 2);
  EXPECT_NE(w.find("百位[0:0次/漏2 1:0次/漏2 2:0次/漏2 3:0次/漏2 4:1次/漏0 "), std::string::npos) << w;
}

TEST(PromptHot, TiesGoByMissThenDigitAndCombinationsByCodeText) {
  // Sums 3 and 24: ZH9 small-odd? 0+1+2=3 small odd -> ZH9; 9+9+6=24 big even -> ZH8.
  auto h = hotHint(draws({{0, 1, 2}, {9, 9, 6}}));
  EXPECT_NE(h.find("window=2(near_last)\nDX热:大=1 小=1\nDS热:单=1 双=1\nZH热:ZH8=1 ZH9=1 ZH10=0 ZH7=0\n"),
            std::string::npos)
      << h;
  // Ball 1: 9 (newest, miss 0) before 0 (miss 1); then the absent digits by number.
  EXPECT_NE(h.find("百位热号Top5:9(1/miss0) 0(1/miss1) 1(0/miss2) 2(0/miss2) 3(0/miss2)"), std::string::npos) << h;
  // With all sums equal to 15 only ZH7 counts; the others tie at 0 and follow code text order,
  // where "ZH10" sorts before "ZH8".
  auto equal = hotHint(draws({{5, 5, 5}}));
  EXPECT_NE(equal.find("ZH热:ZH7=1 ZH10=0 ZH8=0 ZH9=0"), std::string::npos) << equal;
  EXPECT_EQ(hotHint({}), "no_draws");
}

TEST(PromptLastPicks, StopsAtTheFirstOtherIssue) {
  std::vector<std::string> lines = {"issue=1002 code=DX1 amount=1.00", "issue=1002 code=zh7", "",
                                    "issue=1001 code=DX2", "issue=1002 code=DS3"};
  // The blank line is skipped, "zh7" is upper-cased, and reading stops at issue 1001, so the later
  // 1002 line with DS3 is never reached.
  EXPECT_EQ(lastIssuePicksHint(lines), "last_issue=1002 picks=DX1,ZH7");
  // A line with an empty issue or no fields at all counts as no record.
  EXPECT_EQ(lastIssuePicksHint({"issue= code=DX1", "nothing here"}), "no_recent_records");
  EXPECT_EQ(lastIssuePicksHint({}), "no_recent_records");
  // The same issue written with leading zeros stays one group.
  EXPECT_EQ(lastIssuePicksHint({"issue=1002 code=DX1", "issue=01002 code=ZH7 src=SIM", "issue=1001 code=DX2"}),
            "last_issue=1002 picks=DX1,ZH7");
}

TEST(PromptQuota, TierLines) {
  struct Case {
    const char* quota;
    const char* range;  // "" for no line
  } cases[] = {{"100", "1~3"}, {"100.5", "3~10"}, {"2000", "10~30"}, {" 2000.01 ", "20~60"},
               {"0", ""},      {"", ""},          {"abc", ""},       {"-5", ""}};
  for (const auto& c : cases) {
    auto line = quotaTierLine(c.quota);
    if (*c.range == 0) {
      EXPECT_EQ(line, "") << c.quota;
    } else {
      EXPECT_NE(line.find(std::string("大致落在 ") + c.range + "（"), std::string::npos) << c.quota << ": " << line;
      EXPECT_EQ(line.back(), '\n');
    }
  }
  // 12 is a UTF-8 byte count: two three-byte characters, then ≈ (three bytes), then "100".
  EXPECT_EQ(quotaTierLine("100").substr(0, 12), "额度≈100");
}

PromptInput fixedInput() {
  // minText, maxText and oddsText run parallel to allowCodes, one entry per code. The nonce and
  // draws are fixed so the prompt text is the same on every run.
  PromptInput in;
  in.allowCodes = {"B2QH3", "DX1", "HZ14", "ZH7"};
  in.minText = {"10", "20", "0", "10"};
  in.maxText = {"100", "50", "0", "100"};
  in.oddsText = {"9.8", "1.98", " 13.5 ", "4.2"};
  for (int i = 0; i < 25; ++i) in.draws.push_back({i % 10, (i * 3) % 10, (i * 7) % 10});
  in.review.analysis = "无已结算记录。";
  in.review.summary = "records=0";
  in.quota = " 480.5 ";
  in.issue = " 3300123 ";
  in.pickCount = 3;
  in.fixedBalls = {1, 2};
  in.enableMain = true;
  in.enableSingle13 = false;
  in.nonce = "1765700000000000000";
  return in;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void expectGolden(const std::string& name, const std::string& text) {
  std::string path = std::string(VO28_AI_GOLDEN_DIR) + "/" + name;
  // With VO28_UPDATE_GOLDEN set, the text is written to the golden file before the comparison, so
  // that run always passes. Without the variable, a missing file reads as empty and the check
  // fails.
  if (std::getenv("VO28_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
  }
  EXPECT_EQ(text, readFile(path)) << "golden " << name;
}

TEST(PromptTemplate, TwoFixedBallsGolden) { expectGolden("prompt_two_balls.txt", buildAIPrompt(fixedInput())); }

TEST(PromptTemplate, OneBallWithReviewGolden) {
  auto in = fixedInput();
  in.fixedBalls = {};
  in.enableSingle13 = true;
  in.quota = "";
  // Keeps only the first three of the 25 fixed draws.
  in.draws.resize(3);
  in.review.analysis = "总样本=2 | ...";
  in.review.details = {"issue=3300122 code=DX1 amount=10.00 pl=9.80 env=real src=real",
                       "issue=3300122 code=B2QH3 amount=10.00 pl=-10.00 env=sim src=AI预测(AI-Only)"};
  in.review.summary = "records=2 net_pl=-0.20";
  expectGolden("prompt_one_ball.txt", buildAIPrompt(in));
}

}  // namespace
}  // namespace vo28::ai
