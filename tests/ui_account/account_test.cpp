/*
 * Checks the account vocabulary's mappings between bet-mode, bet-environment and lottery-type
 * codes, labels and combo indexes, and the line label taken from a URL. It also checks the account
 * table model's cell texts and check marks. The vocabulary cases call pure functions against fixed
 * answers. The table-model cases fill Rows and Status directly and read back through Value,
 * Checked and the Qt model interface, so no widget or event loop is needed.
 */
#include <gtest/gtest.h>


#include "ui/account/table_model.h"
#include "ui/account/vocabulary.h"

using namespace vo28::ui::account;

// Each case gives an input, the code expected back and whether the input was recognised. Blanks
// around the input are ignored, and an empty input resolves to random_bet. An unknown word comes
// back trimmed with ok false.
TEST(Vocabulary, ResolveBetMode) {
  struct Case {
    const char* in;
    const char* code;
    bool ok;
  } cases[] = {
      {"", "random_bet", true},           {"  tg_follow ", "tg_bet", true},      {"MEMBER_592_ONE", "member_592_one", true},
      {"AI策略", "ai_strategy", true},    {"592会员一对一", "member_592_one", true}, {"岚峪跟投", "mv_bet", true},
      {" whatever ", "whatever", false},  {"随机投注", "random_bet", true},
  };
  for (const auto& c : cases) {
    auto [code, ok] = ResolveBetMode(c.in);
    EXPECT_EQ(code, c.code) << c.in;
    EXPECT_EQ(ok, c.ok) << c.in;
  }
}

TEST(Vocabulary, LabelsCodesAndIndexes) {
  EXPECT_EQ(BetModeLabel("member_592"), "592会员");
  EXPECT_EQ(BetModeLabel("592会员一对一"), "592会员1托1");
  EXPECT_EQ(BetModeLabel("nonsense"), "随机投注");
  EXPECT_EQ(BetModeLabel("TG_BET"), "随机投注");  // labels never lower-case
  EXPECT_EQ(BetModeCodeFromLabel("岚峪投注"), "mv_bet");
  EXPECT_EQ(BetModeCodeFromLabel("tg_reverse"), "tg_bet");
  EXPECT_EQ(BetModeCodeFromLabel("xx"), "random_bet");
  EXPECT_EQ(BetModeComboIndex("岚峪跟投"), 3);
  EXPECT_EQ(BetModeComboIndex(""), 1);
  EXPECT_EQ(BetModeComboIndex("592投注"), 4);
  EXPECT_TRUE(IsMemberOneToOne(" MEMBER_592_one"));
  EXPECT_TRUE(IsMemberOneToOne("592一对一"));
  // Every form that ResolveBetMode reads as the one-to-one mode, so the runner and the table agree.
  EXPECT_TRUE(IsMemberOneToOne("592会员一对一"));
  EXPECT_FALSE(IsMemberOneToOne("592会员"));

  EXPECT_EQ(BetEnvLabel("  SIM "), "模拟投注");
  EXPECT_EQ(BetEnvLabel("real"), "真实投注");
  EXPECT_EQ(BetEnvCodeFromLabel("真实投注"), "real");
  EXPECT_EQ(BetEnvCodeFromLabel("模拟"), "sim");
  // Index 0 is the real environment and 1 the simulated one. The combo index reads codes in any
  // case, so the word 模拟 falls to 0 even though BetEnvCodeFromLabel accepts it.
  EXPECT_EQ(BetEnvComboIndex("模拟"), 0);
  EXPECT_EQ(BetEnvComboIndex("Sim"), 1);

  EXPECT_EQ(parseLotteryType("jnd28web"), "JND28WEB");
  EXPECT_EQ(parseLotteryType("JND28WEB（加拿大网盘）"), "JND28WEB");
  EXPECT_EQ(parseLotteryType(""), "JND282");
  EXPECT_EQ(LotteryTypeLabel(" jnd282"), "加拿大2.0");
  EXPECT_EQ(LotteryTypeLabel("JND28WEB"), "加拿大网盘");
  EXPECT_EQ(LotteryTypeLabel("other"), "OTHER");
}

TEST(Vocabulary, PlatformLineLabel) {
  // With a scheme, the label keeps only host and port. Without one, the path stays but its
  // trailing slashes go, and blank input gives empty text.
  EXPECT_EQ(PlatformLineLabel("https://site.example:8443/Member/Login"), "site.example:8443");
  EXPECT_EQ(PlatformLineLabel("http://site.example/"), "site.example");
  EXPECT_EQ(PlatformLineLabel("site.example/path//"), "site.example/path");
  EXPECT_EQ(PlatformLineLabel("  "), "");
}

namespace {
// The username is derived from the id (u1, u2, …) and the password is a fixed word, so CellTexts
// can check that the password column never shows it.
Row row(long long id, const char* status = "idle", const char* hint = "") {
  Row r;
  r.ID = id;
  r.Username = "u" + std::to_string(id);
  r.Password = "secret";
  r.BetStatus = status;
  r.BetStatusHint = hint;
  return r;
}
}  // namespace

TEST(TableModel, CellTexts) {
  TableModel m;
  // Running with a capital letter is not recognised and shows as not running; only lower-case
  // running shows as running.
  m.Rows = {row(1, "paused", "手动点停止投注@12:00:01"), row(2, "paused"), row(3, "Running"), row(4, "running")};
  m.Rows[0].StopProfitReal = "100";
  // Status is keyed by account ID, not by row: row 1 holds ID 2 and shows connected, while row 0
  // (ID 1) has no entry and shows not connected.
  m.Status[2] = "已连接";
  EXPECT_EQ(m.Value(0, 8), "已暂停（手动点停止投注@12:00:01）");
  EXPECT_EQ(m.Value(1, 8), "已暂停");
  EXPECT_EQ(m.Value(2, 8), "未运行");
  EXPECT_EQ(m.Value(3, 8), "运行中");
  EXPECT_EQ(m.Value(0, 9), "盈:100 损:-");
  EXPECT_EQ(m.Value(0, 10), "盈:- 损:-");
  EXPECT_EQ(m.Value(0, 13), "未连接");
  EXPECT_EQ(m.Value(1, 13), "已连接");
  EXPECT_NE(m.Value(0, 2), "secret");
  EXPECT_FALSE(m.Value(0, 2).empty());
  EXPECT_EQ(m.Value(0, 14), "");
  EXPECT_EQ(m.Value(9, 1), "");
}

// Checks follow the account ID rather than the row position. Row 2 (ID 1) is checked and a new row
// is then put first, so after the reset the check sits on row 3, where ID 1 now is.
TEST(TableModel, ChecksFollowTheAccountAcrossReloads) {
  TableModel m;
  int hooks = 0;
  m.OnCheckedChanged = [&](int) { ++hooks; };
  m.Rows = {row(3), row(2), row(1)};
  m.SetChecked(2, true);
  m.SetChecked(2, true);
  EXPECT_EQ(hooks, 2);  // called on every call
  // Out-of-range rows are ignored: the hook is not called and Checked reports false for them.
  m.SetChecked(-1, true);
  m.SetChecked(3, true);
  EXPECT_EQ(hooks, 2);
  EXPECT_FALSE(m.Checked(-1));
  EXPECT_FALSE(m.Checked(3));
  m.Rows.insert(m.Rows.begin(), row(4));
  int resets = 0;
  QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
  m.PublishRowsReset();
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(m.Checked(3));
  EXPECT_FALSE(m.Checked(2));
  EXPECT_EQ(m.CheckedRows(), std::vector<int>{3});
  EXPECT_TRUE(m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(m.data(m.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(m.headerData(13, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("状态"));
}
