/*
 * Tests the random betting plan record. The cases cover its defaults and default code pools, the
 * strict JSON parser, the writer's fixed key order and omitted members, a round trip through both,
 * and the choice of effective bet mode and its label. Every parse runs over the small pools kMain
 * and kSingle. When a text falls back to the defaults, those pools therefore show up in the
 * result. When stored pools are present, they take their place.
 */
#include "model/random_plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vo28::model {
namespace {

// These pools are kept small and different from the default pools, so a test can tell which pools
// a parsed record came from.
const std::vector<std::string> kMain = {"HZ1", "DX1"};
const std::vector<std::string> kSingle = {"LHH_L", "B1QH0"};

RandomPlanConfig parse(std::string_view text) { return ParseRandomPlanConfig(text, kMain, kSingle); }

std::string marshal(const RandomPlanConfig& c) {
  auto r = MarshalRandomPlanConfig(c);
  // EXPECT does not stop the test, so a failed marshal still returns r.value and the following
  // comparison also reports the failure.
  EXPECT_TRUE(r.ok()) << r.err.message();
  return r.value;
}

std::vector<std::string> keysOf(const std::string& json) {
  std::vector<std::string> keys;
  // ordered_json keeps members in the order written, so keysOf returns the writer's order; plain
  // json would sort the keys.
  const auto j = nlohmann::ordered_json::parse(json);
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// A plan with every field set to something other than empty.
RandomPlanConfig fullPlan() {
  RandomPlanConfig c;
  c.UseMain = true;
  c.UseSingle13 = true;
  c.AmountMin = "5";
  c.AmountMax = "20.5";
  c.AmountInteger = true;
  c.AmountStep = -3;
  c.MartingaleEnabled = true;
  c.MartingaleAmounts = {"10", "30"};
  c.MartingaleAmountsByMode = {{"openmap", {"1", "2"}}, {"lhmap", {}}, {"martingale", {"7"}}};
  c.MapsByMode = {{"openmap", {{"1", "2"}, {}, {"9"}}}, {"lhmap", {{"L"}}}};
  c.MartingaleFixedNumber = true;
  c.MartingaleOnWin = true;
  c.SameNumberAcrossBalls = true;
  c.BetMode = "sumbet2";
  c.MartingalePickCount = 3;
  c.SumBetMap = {"0", "12", "", "3"};
  c.SumBetRules = {{"p0a", "p1b", "2", true}, {}, {"p0c", "", "all", false}};
  c.SumBetNoRoll = true;
  c.SumBetMap2 = {"5"};
  c.OpenBuyMap = {{"1", "", "2"}, {}, {"3"}};
  // The comma operator makes each of these lines two assignments.
  c.AmountTwoSideMin = "1", c.AmountTwoSideMax = "2";
  c.AmountSpecialMin = "3", c.AmountSpecialMax = "4";
  c.AmountComboMin = "5", c.AmountComboMax = "6";
  c.AmountSumMin = "7", c.AmountSumMax = "8";
  c.AmountLHHMin = "9", c.AmountLHHMax = "10";
  c.AmountDigitsMin = "11", c.AmountDigitsMax = "12";
  c.AmountSingleTwoSideMin = "13", c.AmountSingleTwoSideMax = "14";
  c.MainPool = {"HZ5", "DX2"};
  c.SinglePool = {"B2LM_X"};
  c.SingleBalls = {1, 3};
  c.TwoSideMin = 1, c.TwoSideMax = 2;
  c.LHHMin = 3, c.LHHMax = 4;
  c.SpecialMin = 5, c.SpecialMax = 6;
  c.ComboMin = 7, c.ComboMax = 8;
  c.SumMin = 9, c.SumMax = 10;
  c.DigitsPosMin = 11, c.DigitsPosMax = 12;
  // -1 and 9000000000 check that counts are stored as 64-bit values and are not clamped to a
  // range.
  c.SingleTwoSideMin = -1, c.SingleTwoSideMax = 9000000000LL;
  return c;
}

TEST(RandomPlanDefaults, Record) {
  const auto d = DefaultRandomPlanConfig(kMain, kSingle);
  EXPECT_TRUE(d.UseMain && d.UseSingle13 && d.AmountInteger);
  EXPECT_FALSE(d.MartingaleEnabled);
  EXPECT_EQ(d.AmountMin, "10");
  EXPECT_EQ(d.AmountMax, "100");
  EXPECT_EQ(d.AmountStep, 50);
  EXPECT_EQ(d.MartingaleAmounts, (std::vector<std::string>{"100", "300", "900", "2700"}));
  for (const auto* lo : {&d.AmountTwoSideMin, &d.AmountSpecialMin, &d.AmountComboMin, &d.AmountSumMin,
                         &d.AmountLHHMin, &d.AmountDigitsMin, &d.AmountSingleTwoSideMin}) {
    EXPECT_EQ(*lo, "10");
  }
  for (const auto* hi : {&d.AmountTwoSideMax, &d.AmountSpecialMax, &d.AmountComboMax, &d.AmountSumMax,
                         &d.AmountLHHMax, &d.AmountDigitsMax, &d.AmountSingleTwoSideMax}) {
    EXPECT_EQ(*hi, "100");
  }
  EXPECT_EQ(d.MainPool, kMain);
  EXPECT_EQ(d.SinglePool, kSingle);
  EXPECT_TRUE(d.SingleBalls.empty() && d.SumBetRules.empty() && d.OpenBuyMap.empty() && d.BetMode.empty());
  const std::vector<long long> counts = {d.TwoSideMin, d.TwoSideMax, d.LHHMin,   d.LHHMax,
                                         d.SpecialMin, d.SpecialMax, d.ComboMin, d.ComboMax,
                                         d.SumMin,     d.SumMax,     d.DigitsPosMin, d.DigitsPosMax,
                                         d.SingleTwoSideMin, d.SingleTwoSideMax};
  // In field order, the defaults give these counts: two-side, LHH and combo-min 1; special 0;
  // combo-max 3; sum and digits 4 to 6; single two-side 0.
  EXPECT_EQ(counts, (std::vector<long long>{1, 1, 1, 1, 0, 0, 1, 3, 4, 6, 4, 6, 0, 0}));

  const auto empty_pools = DefaultRandomPlanConfig({}, {});
  // Empty pools still leave both plane flags on in the defaults.
  EXPECT_TRUE(empty_pools.UseMain && empty_pools.UseSingle13);
}

TEST(RandomPlanDefaults, DefaultPools) {
  const auto main = defaultRandomMainCodes();
  // The 39 main codes are HZ1 to HZ28 at indexes 0 to 27, then the 11 codes listed below.
  ASSERT_EQ(main.size(), 39u);
  EXPECT_EQ(main.front(), "HZ1");
  EXPECT_EQ(main[27], "HZ28");
  EXPECT_EQ(std::vector<std::string>(main.begin() + 28, main.end()),
            (std::vector<std::string>{"DX1", "DX2", "DS3", "DS4", "JDX5", "JDX6", "ZH7", "ZH9", "ZH8", "ZH10", "BZ4"}));

  const auto single = defaultRandomSingleCodes();
  // 45 single codes: three LHH codes, then 14 per ball. Ball b, index k sits at 3 + 14*(b-1) + k.
  // For example, single[17] is ball 2, index 0, and the last entry, single[44], is ball 3, index
  // 13.
  ASSERT_EQ(single.size(), 45u);
  EXPECT_EQ(single[0], "LHH_L");
  EXPECT_EQ(single[2], "LHH_HE");
  EXPECT_EQ(single[3], "B1QH0");
  EXPECT_EQ(single[13], "B1LM_DA");
  EXPECT_EQ(single[16], "B1LM_S");
  EXPECT_EQ(single[17], "B2QH0");
  EXPECT_EQ(single.back(), "B3LM_S");

  EXPECT_EQ(single13BallCodeForDefault(2, 7), "B2QH7");
  EXPECT_EQ(single13BallCodeForDefault(3, 11), "B3LM_X");
  EXPECT_EQ(single13BallCodeForDefault(1, 12), "B1LM_D");
  // Valid indexes are 0 to 13, so 14 and -1 give an empty code.
  EXPECT_EQ(single13BallCodeForDefault(1, 14), "");
  EXPECT_EQ(single13BallCodeForDefault(1, -1), "");
}

TEST(RandomPlanDefaults, DefaultJSON) {
  const auto r = DefaultRandomBetConfigJSON();
  ASSERT_TRUE(r.ok());
  const auto j = nlohmann::json::parse(r.value);
  // Members whose default value is false or empty are left out. specialMin and specialMax are
  // among the members always written, so they appear with their value 0.
  for (const char* absent : {"martingaleEnabled", "betMode", "singleBalls", "mapsByMode", "martingaleAmountsByMode",
                             "openBuyMap", "sumBetMap", "sumBetRules"}) {
    EXPECT_FALSE(j.contains(absent)) << absent;
  }
  EXPECT_EQ(j.at("specialMin"), 0);
  EXPECT_EQ(j.at("specialMax"), 0);
  EXPECT_EQ(j.at("amountStep"), 50);
  EXPECT_EQ(j.at("mainPool").size(), 39u);
  EXPECT_EQ(j.at("singlePool").size(), 45u);
  EXPECT_EQ(r.value.find(' '), std::string::npos) << "written compactly";
  // Read back over other pools, the stored pools are kept.
  EXPECT_EQ(parse(r.value), DefaultRandomPlanConfig(defaultRandomMainCodes(), defaultRandomSingleCodes()));
}

TEST(RandomPlanParse, DefaultsForBlankOrUnfittingText) {
  const auto defaults = DefaultRandomPlanConfig(kMain, kSingle);
  // The parser is strict. Integers must be plain integer literals that fit in 64 bits, flags must
  // be JSON booleans, amounts must be strings, and lists and rules must have the exact shape. Any
  // mismatch gives the full defaults, not a partly filled record.
  const std::vector<std::string> texts = {
      "", "   \n\t", "{}", " {} ",
      // not JSON
      "{", "{\"useMain\":true", "{} {}", "plan", "{\"useMain\":tru}",
      // JSON that does not fit the record
      "[]", "42", "\"text\"", "true",
      R"({"amountStep":"50"})",                  // text for an integer
      R"({"amountStep":1.5})",                   // a fraction for an integer
      R"({"amountStep":50.0})",                  // a float literal for an integer
      R"({"twoSideMin":1e2})",                   // exponent form
      R"({"amountStep":9223372036854775808})",   // beyond 64 bits
      R"({"useMain":"true"})",                   // text for a flag
      R"({"useMain":1})",                        // number for a flag
      R"({"amountMin":10})",                     // number for a decimal text
      R"({"mainPool":"HZ1"})",                   // text for a list
      R"({"mainPool":["HZ1",2]})",               // number in a list of text
      R"({"singleBalls":["1"]})",                // text in a list of integers
      R"({"singleBalls":[1.5]})",
      R"({"openBuyMap":["1"]})",                 // a row must be a list
      R"({"martingaleAmountsByMode":{"openmap":"100"}})",
      R"({"martingaleAmountsByMode":["100"]})",
      R"({"mapsByMode":{"openmap":["1"]}})",
      R"({"sumBetRules":[{"left":1}]})",
      R"({"sumBetRules":[{"disabled":"yes"}]})",
      R"({"sumBetRules":["p0a"]})",
      R"({"sumBetRules":{"left":"p0a"}})",
      // a bad value spoils the whole plan, whatever else it holds
      R"({"mainPool":["HZ3"],"sumMin":2,"lhhMax":"1"})",
  };
  // Each bad text gives the whole default record, including the kMain and kSingle pools.
  for (const auto& t : texts) EXPECT_EQ(parse(t), defaults) << "text " << t;
}

TEST(RandomPlanParse, ExactlyWhatTheJSONHolds) {
  // A blank between the braces is valid JSON: an all-empty record.
  EXPECT_EQ(parse("{ }"), RandomPlanConfig{});
  // Unknown members are ignored, whatever their content. A top-level null reads as an empty
  // object.
  EXPECT_EQ(parse(R"({"unknown":[1,{"x":null}]})"), RandomPlanConfig{});
  EXPECT_EQ(parse("null"), RandomPlanConfig{});

  // Only a main pool: the main plane turns on, nothing else is completed.
  const auto only_main = parse(R"({"mainPool":["HZ3","DX2"]})");
  RandomPlanConfig want;
  want.UseMain = true;
  want.MainPool = {"HZ3", "DX2"};
  EXPECT_EQ(only_main, want);
  EXPECT_EQ(only_main.AmountStep, 0);
  EXPECT_EQ(only_main.SumMax, 0);
  EXPECT_FALSE(only_main.UseSingle13);

  // A stored false is kept while its pool is empty; a non-empty pool forces the flag on.
  const auto flags = parse(R"({"useMain":false,"useSingle13":false,"singlePool":["B1QH0"],"mainPool":null})");
  EXPECT_FALSE(flags.UseMain);
  EXPECT_TRUE(flags.UseSingle13);

  // null leaves a field empty; a null inside a list reads as an empty text.
  const auto nulls = parse(R"({"amountStep":null,"useMain":null,"amountMin":null,"mainPool":["HZ1",null],
                              "sumBetRules":[null,{"left":"p0a","balls":null}],"openBuyMap":[null,["1"]]})");
  EXPECT_EQ(nulls.AmountStep, 0);
  EXPECT_TRUE(nulls.UseMain);
  EXPECT_EQ(nulls.MainPool, (std::vector<std::string>{"HZ1", ""}));
  EXPECT_EQ(nulls.SumBetRules, (std::vector<SumBetRule>{{}, {"p0a", "", "", false}}));
  EXPECT_EQ(nulls.OpenBuyMap, (std::vector<std::vector<std::string>>{{}, {"1"}}));
}

TEST(RandomPlanParse, MemberNamesIgnoreCase) {
  // Record member names match in any letter case, including inside rules. Values such as betMode
  // and map keys keep their case.
  const auto c = parse(R"({"USEMAIN":true,"AmountMIN":"5","LHHMIN":2,"amountlhhmin":"7","AMOUNTLHHMAX":"8",
      "betmode":"LHMap","SumBetRules":[{"LEFT":"p0a","Right":"p0b","BALLS":"2","DISABLED":true}],
      "MartingaleAmountsByMode":{"OpenMap":["1"]},"SINGLEBALLS":[2]})");
  EXPECT_TRUE(c.UseMain);
  EXPECT_EQ(c.AmountMin, "5");
  EXPECT_EQ(c.LHHMin, 2);
  EXPECT_EQ(c.AmountLHHMin, "7");
  EXPECT_EQ(c.AmountLHHMax, "8");
  EXPECT_EQ(c.BetMode, "LHMap");  // stored as written; EffectiveBetMode normalises it
  EXPECT_EQ(c.SumBetRules, (std::vector<SumBetRule>{{"p0a", "p0b", "2", true}}));
  // Map keys are data, not member names: kept as written.
  EXPECT_EQ(c.MartingaleAmountsByMode, (std::map<std::string, std::vector<std::string>>{{"OpenMap", {"1"}}}));
  EXPECT_EQ(c.SingleBalls, (std::vector<long long>{2}));
  // The same member twice: the later one wins.
  EXPECT_EQ(parse(R"({"amountMin":"1","AMOUNTMIN":"2"})").AmountMin, "2");
}

TEST(RandomPlanParse, SingleBallsNormalised) {
  struct Case {
    std::vector<long long> in, out;
  };
  // Normalising keeps balls 1 to 3 only, drops duplicates and sorts. For example, {3,1,3,0,4,2}
  // becomes {1,2,3}, and {5} becomes empty.
  const std::vector<Case> cases = {
      {{3, 1, 3, 0, 4, 2}, {1, 2, 3}}, {{5}, {}}, {{}, {}}, {{2, 2}, {2}}, {{-1, 3}, {3}},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSingleBalls(c.in), c.out);
  // parse applies the same normalisation to the singleBalls it reads.
  EXPECT_EQ(parse(R"({"singleBalls":[3,1,3,0,4,2]})").SingleBalls, (std::vector<long long>{1, 2, 3}));
  EXPECT_TRUE(parse(R"({"singleBalls":[5]})").SingleBalls.empty());
}

TEST(RandomPlanJSON, RoundTripAndKeyOrder) {
  const auto full = fullPlan();
  const std::string text = marshal(full);
  EXPECT_EQ(parse(text), full);
  // The writer always uses this fixed key order, whatever order the record's fields were set in.
  EXPECT_EQ(keysOf(text),
            (std::vector<std::string>{
                "useMain", "useSingle13", "amountMin", "amountMax", "amountInteger", "amountStep",
                "martingaleEnabled", "martingaleAmounts", "martingaleAmountsByMode", "mapsByMode",
                "martingaleFixedNumber", "martingaleOnWin", "sameNumberAcrossBalls", "betMode",
                "martingalePickCount", "sumBetMap", "sumBetRules", "sumBetNoRoll", "sumBetMap2", "openBuyMap",
                "amountTwoSideMin", "amountTwoSideMax", "amountSpecialMin", "amountSpecialMax", "amountComboMin",
                "amountComboMax", "amountSumMin", "amountSumMax", "amountLhhMin", "amountLhhMax",
                "amountDigitsMin", "amountDigitsMax", "amountSingleTwoSideMin", "amountSingleTwoSideMax",
                "mainPool", "singlePool", "singleBalls", "twoSideMin", "twoSideMax", "lhhMin", "lhhMax",
                "specialMin", "specialMax", "comboMin", "comboMax", "sumMin", "sumMax", "digitsPosMin",
                "digitsPosMax", "singleTwoSideMin", "singleTwoSideMax"}));
  // Rules leave out their empty members; maps keep their entries sorted by key.
  const auto j = nlohmann::ordered_json::parse(text);
  // The empty middle rule is written as {}, and the third rule leaves out its empty right side and
  // its false disabled flag.
  EXPECT_EQ(j.at("sumBetRules").dump(), R"([{"left":"p0a","right":"p1b","balls":"2","disabled":true},{},{"left":"p0c","balls":"all"}])");
  // Entries of the mode maps come out sorted by key: lhmap, martingale, openmap.
  EXPECT_EQ(j.at("martingaleAmountsByMode").dump(), R"({"lhmap":[],"martingale":["7"],"openmap":["1","2"]})");

  // The defaults and a record holding only the planes' flags survive the trip as well.
  const auto d = DefaultRandomPlanConfig(kMain, kSingle);
  EXPECT_EQ(parse(marshal(d)), d);
  RandomPlanConfig flags;
  flags.UseMain = true;
  EXPECT_EQ(parse(marshal(flags)), flags);
}

TEST(RandomPlanJSON, EmptyRecordWritesOnlyTheAlwaysKeys) {
  // Members always written: the two plane flags, amountMin, amountMax, amountInteger, both pools
  // and the fourteen counts. A zero step, a false flag and empty lists and maps are left out.
  EXPECT_EQ(marshal(RandomPlanConfig{}),
            R"({"useMain":false,"useSingle13":false,"amountMin":"","amountMax":"","amountInteger":false,)"
            R"("mainPool":[],"singlePool":[],"twoSideMin":0,"twoSideMax":0,"lhhMin":0,"lhhMax":0,)"
            R"("specialMin":0,"specialMax":0,"comboMin":0,"comboMax":0,"sumMin":0,"sumMax":0,)"
            R"("digitsPosMin":0,"digitsPosMax":0,"singleTwoSideMin":0,"singleTwoSideMax":0})");
  // An empty record is not "{}", so it reads back as itself rather than as the defaults.
  EXPECT_EQ(parse(marshal(RandomPlanConfig{})), RandomPlanConfig{});
}

// A plan typed by hand in the stored shape (any spacing, any member order and letter case)
// reads as the same record as the one this code writes.
TEST(RandomPlanJSON, HandWrittenPlanMatchesWrittenOne) {
  // The hand-written text needs normalising to match c. singlePool is null, so useSingle13 false
  // stays false. singleBalls [2,1] reads as {1,2}. The second rule has no balls member, so Balls
  // reads as empty. AmountLhhMin matches in spite of its case.
  const std::string hand = R"({
    "useMain": true, "useSingle13": false,
    "amountMin": "20", "amountMax": "200", "amountInteger": false, "amountStep": 10,
    "martingaleEnabled": true, "martingaleAmounts": ["10", "20", "40"],
    "martingaleAmountsByMode": {"lhmap": ["5", "10"]},
    "mapsByMode": {"openmap": [["1", "2"], ["3"], []]},
    "betMode": "openmap",
    "sumBetMap": ["0", "1"],
    "sumBetRules": [{"left": "p0a", "right": "p1a", "balls": "1"}, {"left": "p0b", "right": "p0c", "disabled": true}],
    "openBuyMap": [["1,2", "", "3"], [], ["9"]],
    "AmountLhhMin": "15", "amountLhhMax": "150",
    "mainPool": ["HZ1", "DX1"], "singlePool": null, "singleBalls": [2, 1],
    "twoSideMin": 1, "twoSideMax": 2, "lhhMin": 0, "lhhMax": 1, "specialMin": 0, "specialMax": 0,
    "comboMin": 1, "comboMax": 3, "sumMin": 4, "sumMax": 6, "digitsPosMin": 4, "digitsPosMax": 6,
    "singleTwoSideMin": 0, "singleTwoSideMax": 0
  })";
  RandomPlanConfig c;
  c.UseMain = true;
  c.AmountMin = "20";
  c.AmountMax = "200";
  c.AmountStep = 10;
  c.MartingaleEnabled = true;
  c.MartingaleAmounts = {"10", "20", "40"};
  c.MartingaleAmountsByMode = {{"lhmap", {"5", "10"}}};
  c.MapsByMode = {{"openmap", {{"1", "2"}, {"3"}, {}}}};
  c.BetMode = "openmap";
  c.SumBetMap = {"0", "1"};
  c.SumBetRules = {{"p0a", "p1a", "1", false}, {"p0b", "p0c", "", true}};
  c.OpenBuyMap = {{"1,2", "", "3"}, {}, {"9"}};
  c.AmountLHHMin = "15";
  c.AmountLHHMax = "150";
  c.MainPool = {"HZ1", "DX1"};
  c.SingleBalls = {1, 2};
  c.TwoSideMin = 1, c.TwoSideMax = 2, c.LHHMax = 1;
  c.ComboMin = 1, c.ComboMax = 3, c.SumMin = 4, c.SumMax = 6, c.DigitsPosMin = 4, c.DigitsPosMax = 6;

  EXPECT_EQ(parse(hand), c);
  // Writing c and parsing it again gives the same record as the hand-written text.
  EXPECT_EQ(parse(marshal(c)), parse(hand));
}

TEST(RandomPlanMode, EffectiveBetMode) {
  struct Case {
    std::string bet_mode;
    std::vector<std::vector<std::string>> open_buy_map;
    bool martingale;
    std::string want;
  };
  // Order of precedence: a known mode, trimmed and lowercased, comes first. Otherwise, any
  // OpenBuyMap cell with a non-blank value gives openmap. Otherwise, an enabled martingale gives
  // martingale. Otherwise the mode is random.
  const std::vector<Case> cases = {
      {"  OpenMap ", {}, false, "openmap"},
      {"random", {{"1"}}, true, "random"},   // a known mode wins over maps and the ladder
      {"SUMBET1", {}, false, "sumbet1"},
      {"sumbet2", {}, true, "sumbet2"},
      {"lhmap", {}, false, "lhmap"},
      {"martingale", {}, false, "martingale"},
      {"weird", {{"", " "}, {"", "7"}}, false, "openmap"},
      {"", {{" "}, {"\t"}}, true, "martingale"},  // blank cells do not count
      {"weird", {}, true, "martingale"},
      {"", {}, false, "random"},
  };
  for (const auto& c : cases) {
    RandomPlanConfig p;
    p.BetMode = c.bet_mode;
    p.OpenBuyMap = c.open_buy_map;
    p.MartingaleEnabled = c.martingale;
    EXPECT_EQ(EffectiveBetMode(p), c.want) << "mode " << c.bet_mode;
  }
}

TEST(RandomPlanMode, Labels) {
  struct Case {
    std::string mode, label;
  };
  // Modes are matched after trimming and lowercasing. Empty and unknown modes get the label for
  // random.
  const std::vector<Case> cases = {
      {"random", "随机投注（按设置金额）"},        {"martingale", "随机金额倍投"},
      {"openmap", "开什么投什么倍投"},             {"LHMAP", "龙虎倍投（按上期开奖）"},
      {" sumbet1 ", "方案1 · 和值滚动（单点）"},   {"sumbet2", "方案2 · 和值滚动（三球同号）"},
      {"", "随机投注（按设置金额）"},              {"other", "随机投注（按设置金额）"},
  };
  for (const auto& c : cases) EXPECT_EQ(BetModeLabel(c.mode), c.label) << "mode " << c.mode;
}

}  // namespace
}  // namespace vo28::model
