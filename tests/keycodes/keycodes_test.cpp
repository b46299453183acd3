#include "api/keycodes.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/random_plan.h"

namespace vo28::api {
namespace {

TEST(KeyCodeCN, NamesByRule) {
  struct Case {
    std::string code;
    std::string name;
  };
  const std::vector<Case> cases = {
      // sums: "HZ" + n names the sum n-1; sign and leading zeros read as a number
      {"HZ1", "和值0"}, {"hz1", "和值0"}, {"  HZ1\t", "和值0"}, {"HZ01", "和值0"}, {"HZ+1", "和值0"},
      {"HZ14", "和值13"}, {"HZ28", "和值27"},
      // no sum code: shown as it is, upper-cased
      {"HZ0", "HZ0"}, {"HZ29", "HZ29"}, {"hzx", "HZX"}, {"HZ", "HZ"}, {"HZ-1", "HZ-1"},
      {"HZ 1", "HZ 1"}, {"HZ99999999999999999999", "HZ99999999999999999999"},
      // the seventeen fixed codes
      {"DX1", "大"}, {"DX2", "小"}, {"DS3", "单"}, {"DS4", "双"}, {"JDX5", "极大"}, {"JDX6", "极小"},
      {"ZH7", "大单"}, {"ZH8", "大双"}, {"ZH9", "小单"}, {"zh10", "小双"}, {"SB1", "红波"}, {"SB2", "蓝波"},
      {"SB3", "绿波"}, {"BZ4", "豹子"}, {"LHH_L", "龙"}, {"LHH_H", "虎"}, {"lhh_he", "和"},
      // ball digits: the rest after the prefix
      {"B2QH7", "7"}, {"b1qh0", "0"}, {"B3QH9", "9"}, {"B1QH", ""}, {"B1QH10", "10"},
      // ball big/small/odd/even, by the end of the code
      {"B1LM_DA", "大"}, {"B2LM_X", "小"}, {"B3LM_D", "单"}, {"B3LM_S", "双"}, {"b2lm_da", "大"},
      // codes without a name travel unchanged
      {"B1LHH_L", "B1LHH_L"}, {"dx3", "DX3"}, {"", ""}, {"  ", ""}, {"B4QH1", "B4QH1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceBetKeyCodeCN(c.code), c.name) << "code " << c.code;
  }
}

TEST(KeyCodeOrder, MainPlaneInSiteOrder) {
  const auto& order = placeBetKeyCodeOrder();
  std::vector<std::string> want;
  for (int n = 1; n <= 28; ++n) want.push_back(fmt::format("HZ{}", n));
  for (const char* c : {"DX1", "DX2", "DS3", "DS4", "JDX5", "JDX6", "ZH7", "ZH9", "ZH8", "ZH10", "SB1", "SB3", "SB2",
                        "BZ4"}) {
    want.emplace_back(c);
  }
  EXPECT_EQ(order, want);
  ASSERT_EQ(order.size(), 42u);
  EXPECT_EQ(order[28], "DX1");
  EXPECT_EQ(order.back(), "BZ4");
  for (const auto& c : order) {
    EXPECT_EQ(KeyCodePlane(c), kPlaneMain) << c;
    EXPECT_NE(PlaceBetKeyCodeCN(c), c) << "every listed code has a name: " << c;
  }
}

TEST(KeyCodeOrder, SingleBallPlane) {
  const auto& order = single13CodeOrder();
  ASSERT_EQ(order.size(), 45u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"LHH_L", "LHH_H", "LHH_HE"}));
  const std::vector<std::string> ball2 = {"B2QH0", "B2QH1", "B2QH2", "B2QH3", "B2QH4", "B2QH5", "B2QH6",
                                          "B2QH7", "B2QH8", "B2QH9", "B2LM_DA", "B2LM_X", "B2LM_D", "B2LM_S"};
  EXPECT_EQ(std::vector<std::string>(order.begin() + 17, order.begin() + 31), ball2);
  EXPECT_EQ(order.back(), "B3LM_S");
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 45u);
  for (const auto& c : order) {
    EXPECT_EQ(KeyCodePlane(c), kPlaneSingle13) << c;
    EXPECT_NE(PlaceBetKeyCodeCN(c), c) << "every listed code has a name: " << c;
  }
}

TEST(KeyCodePlane, ByPrefixAndDragonTigerCodes) {
  EXPECT_EQ(KeyCodePlane(" b3qh2 "), kPlaneSingle13);
  EXPECT_EQ(KeyCodePlane("lhh_he"), kPlaneSingle13);
  EXPECT_EQ(KeyCodePlane("B1LHH_L"), kPlaneSingle13);  // a per-ball dragon code is a ball code
  EXPECT_EQ(KeyCodePlane("LHH_X"), kPlaneMain);
  EXPECT_EQ(KeyCodePlane("B4QH1"), kPlaneMain);
  EXPECT_EQ(KeyCodePlane("BZ4"), kPlaneMain);
  EXPECT_EQ(KeyCodePlane(""), kPlaneMain);
}

// The plan's default pools are the bet-choice lists: the site's main order without the
// colours, and the whole single-ball plane.
TEST(KeyCodeOrder, AgreesWithDefaultPlanPools) {
  std::vector<std::string> main_without_colours;
  for (const auto& c : placeBetKeyCodeOrder()) {
    if (c.rfind("SB", 0) != 0) main_without_colours.push_back(c);
  }
  EXPECT_EQ(model::defaultRandomMainCodes(), main_without_colours);
  EXPECT_EQ(model::defaultRandomSingleCodes(), single13CodeOrder());
}

}  // namespace
}  // namespace vo28::api
