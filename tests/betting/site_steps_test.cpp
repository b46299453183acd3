// The game type and the local odds against the loopback fake member site.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "betting/betting_testing.h"
#include "kit/fake_site.h"
#include "kit/fake_site_member_ops.h"

namespace vo28::betting {
namespace {

using testing::StepsTest;
using testkit::FakeMemberSite;
using testkit::FakeSite;

// Fixture that runs the steps against a loopback fake member site, with helpers that count
// requests, read account rows, resolve the game type, and supply a refusing port.
class SiteStepsTest : public StepsTest {
 protected:
  // Counts the requests the fake site received for one exact path; tests use it to tell a fresh
  // page read from a cached answer.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : site_.Requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  // Reads the stored account row, so that fields filled in by addAccount are present. A failed
  // read is reported, but the call still returns.
  model::Account accountRow(std::int64_t id) {
    auto a = accounts_->GetByID(ctx_, id);
    EXPECT_TRUE(a.ok()) << a.err.message();
    return a.value;
  }
  // Resolves the game type for lottery "jnd282" (lower case, so normalisation is exercised)
  // through a site client built for the account. The headers carry the cookie made from Token and
  // CFBM, the default user agent, and two values derived from base.
  std::string gt(const model::Account& a, const std::string& base, const std::string& pan = "a") {
    api::Client c = host_.siteClient(a);
    return steps_->resolveBetGT(ctx_, &c, base, "jnd282", a, pan,
                                {api::CookieHeader(a.Token, a.CFBM), std::string(api::defaultUserAgent), base + "/", base});
  }
  // A port bound for the whole test but never listening: every connection is refused, and
  // no other test can take it meanwhile.
  std::string deadBase() {
    // The socket is made once per test and reused, so repeated calls return the same dead address.
    if (dead_fd_ < 0) {
      dead_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // sin_port is zero from value-initialisation, so bind lets the system pick a free loopback
      // port.
      EXPECT_EQ(::bind(dead_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      socklen_t len = sizeof addr;
      ::getsockname(dead_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
      dead_port_ = ntohs(addr.sin_port);
    }
    return "http://127.0.0.1:" + std::to_string(dead_port_);
  }
  // Closes the reserved socket before the base teardown; the port is held until then.
  void TearDown() override {
    if (dead_fd_ >= 0) ::close(dead_fd_);
    StepsTest::TearDown();
  }
  int dead_fd_ = -1;
  int dead_port_ = 0;

  // site_ is declared before fake_ so that it is built first; fake_ installs its member-site
  // behaviour on it.
  FakeSite site_;
  FakeMemberSite fake_{site_};
};

// betGTHost trims, lower-cases, drops the scheme and trailing slash, and keeps port and path. The
// cache key joins host|id|LOTTERY|PAN in upper case and omits a blank host. The setting key
// prefixes "bet_gt:<id>:" and is empty for a blank host, so nothing is stored without one.
TEST(GameTypeKeysTest, HostAndKeys) {
  EXPECT_EQ(betGTHost(" HTTPS://Site.Example:8443/ "), "site.example:8443");
  EXPECT_EQ(betGTHost("http://site.example"), "site.example");
  EXPECT_EQ(betGTHost("https://site.example/path/"), "site.example/path");
  EXPECT_EQ(betGTHost(""), "");
  EXPECT_EQ(betGTCacheKey("site.example", 7, " jnd282", "b "), "site.example|7|JND282|B");
  EXPECT_EQ(betGTCacheKey("", 7, "JND282", "B"), "7|JND282|B");
  EXPECT_EQ(betGTSettingKey("site.example", 7, "jnd282", "b"), "bet_gt:7:site.example|JND282|B");
  EXPECT_EQ(betGTSettingKey("", 7, "JND282", "B"), "");
}

TEST_F(SiteStepsTest, GameTypeIsReadOnceIn30MinutesAndStored) {
  auto a = accountRow(addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken));
  const std::string key = betGTSettingKey(betGTHost(site_.URL()), a.ID, "JND282", "A");
  // The first call reads /PlaceBet/Index once, returns the page's game type and writes it under
  // the setting key.
  EXPECT_EQ(gt(a, site_.URL()), "GA");
  EXPECT_EQ(requestsTo("/PlaceBet/Index"), 1u);
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = '" + key + "'"), "GA");
  EXPECT_TRUE(host_.LogHas("自动投注: 站点 gt=GA（账号=member01 #" + std::to_string(a.ID) + " 站点=" +
                           betGTHost(site_.URL()) + " 盘口=A）；Confirmbet 使用 gt=GA"));
  // The same host reached with an upper-case scheme and a trailing slash shares the entry.
  clock_.Advance(std::chrono::minutes(29));
  std::string upper = site_.URL();
  // Swaps the leading "http" for "HTTP"; at 29 minutes the cache still holds the entry, so the
  // request count stays at 1.
  upper.replace(0, 4, "HTTP");
  EXPECT_EQ(gt(a, upper + "/"), "GA");
  EXPECT_EQ(requestsTo("/PlaceBet/Index"), 1u);
  // After 30 minutes the page is read again; a changed game type replaces the stored one.
  fake_.gameType = "b1";
  // 30 minutes in total expire the entry. The fake's "b1" comes back upper-cased as "B1" and
  // overwrites the stored value.
  clock_.Advance(std::chrono::minutes(1));
  EXPECT_EQ(gt(a, site_.URL()), "B1");
  EXPECT_EQ(requestsTo("/PlaceBet/Index"), 2u);
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = '" + key + "'"), "B1");
  // A successful read reports no lost session.
  EXPECT_TRUE(host_.SessionLost().empty());
  // No client: nothing.
  EXPECT_EQ(steps_->resolveBetGT(ctx_, nullptr, site_.URL(), "JND282", a, "A", {}), "");
}

TEST_F(SiteStepsTest, UnreachablePageFallsBackToTheStoredValueFor60Seconds) {
  auto a = accountRow(addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken));
  const std::string base = deadBase();
  const std::string key = betGTSettingKey(betGTHost(base), a.ID, "JND282", "A");
  // Set returns an error value, so false means the stored game type was written.
  ASSERT_FALSE(settings_->Set(ctx_, key, "GS"));
  EXPECT_EQ(gt(a, base), "GS");
  auto failures = [&] {
    int n = 0;
    for (const auto& l : host_.Logs()) n += l.find("自动投注: 读取下注页失败 key=") != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(failures(), 1);
  EXPECT_TRUE(host_.LogHas("，沿用上次成功的 gt=GS"));
  // The failed read is cached for 60 seconds: at 59 s the stored value is served with no new
  // request, and at 60 s the page is tried again.
  clock_.Advance(std::chrono::seconds(59));
  EXPECT_EQ(gt(a, base), "GS");
  EXPECT_EQ(failures(), 1);  // served from the cache, no request
  clock_.Advance(std::chrono::seconds(1));
  EXPECT_EQ(gt(a, base), "GS");
  EXPECT_EQ(failures(), 2);

  // Without a stored value: empty, and no further request for 60 seconds.
  auto b = accountRow(addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken));
  EXPECT_EQ(gt(b, base), "");
  EXPECT_TRUE(host_.LogHas("，且没有可用的历史 gt，本次跳过下单"));
  EXPECT_EQ(failures(), 3);
  // The empty result is cached too: 30 seconds later no new failure is logged.
  clock_.Advance(std::chrono::seconds(30));
  EXPECT_EQ(gt(b, base), "");
  EXPECT_EQ(failures(), 3);
}

// Although "GS" is stored, a login page, a 401 or a 403 gives an empty game type and reports the
// session as lost, instead of falling back.
TEST_F(SiteStepsTest, LoginPageOrRefusalMarksTheSessionLost) {
  auto a = accountRow(addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken));
  const std::string key = betGTSettingKey(betGTHost(site_.URL()), a.ID, "JND282", "A");
  ASSERT_FALSE(settings_->Set(ctx_, key, "GS"));
  std::vector<FakeMemberSite::Answer> answers = {
      {200, "<html><body>用户登录<form action=\"/Member/AjaxLogin\"></form></body></html>", {}, "text/html"},
      {401, "no", {}, "text/plain"},
      {403, "<html>forbidden</html>", {}, "text/html"},
  };
  for (const auto& ans : answers) {
    fake_.Queue("/PlaceBet/Index", ans);
    EXPECT_EQ(gt(a, site_.URL()), "") << ans.status;
    // Advancing past the 60-second cache makes each queued answer actually reach the site.
    clock_.Advance(std::chrono::seconds(61));
  }
  auto lost = host_.SessionLost();
  ASSERT_EQ(lost.size(), 3u);
  EXPECT_EQ(lost[0], std::to_string(a.ID) + " 读取下注页(" + betGTCacheKey(betGTHost(site_.URL()), a.ID, "JND282", "A") +
                         ")返回登录页，会话已失效");

  // A page without a game type that is no login page: the stored value, for 60 seconds.
  fake_.Queue("/PlaceBet/Index", {200, "<html>maintenance</html>", {}, "text/html"});
  EXPECT_EQ(gt(a, site_.URL()), "GS");
  EXPECT_TRUE(host_.LogHas("自动投注: 下注页未解析到 hk6GameType key=" +
                           betGTCacheKey(betGTHost(site_.URL()), a.ID, "JND282", "A") +
                           " status=200 bytes=24，沿用上次成功的 gt=GS"));
  // This fallback reports no further lost session.
  EXPECT_EQ(lost.size(), host_.SessionLost().size());
}

// A blank base gives an empty setting key, so the value stored under "bet_gt:<id>:|JND282|A" is
// never read and nothing new is written; the count stays at 1.
TEST_F(SiteStepsTest, BlankBaseUsesNoStoredValue) {
  auto a = accountRow(addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken));
  ASSERT_FALSE(settings_->Set(ctx_, "bet_gt:" + std::to_string(a.ID) + ":|JND282|A", "GS"));
  EXPECT_EQ(gt(a, ""), "");
  EXPECT_TRUE(host_.LogHas("自动投注: 读取下注页失败 key=" + std::to_string(a.ID) + "|JND282|A"));
  EXPECT_EQ(q("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'bet_gt:%'"), "1");
}

TEST_F(SiteStepsTest, OddsOfBothPlanesAreFetchedStoredAndReadBack) {
  auto id = addAccount(site_.URL(), "b", FakeMemberSite::kLiveToken);
  // Mode "" stands for the main plane, and " jnd282 " is trimmed and upper-cased. The current
  // issue is read first, and its number goes into the odds query.
  auto main = steps_->placeBetLoadDataOneMode(ctx_, id, " jnd282 ", "");
  ASSERT_TRUE(main.ok()) << main.err.message();
  auto reqs = site_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/PlaceBet/GetCurrentInstall");
  EXPECT_EQ(reqs[1].path, "/PlaceBet/Loaddata");
  // The main plane asks by midCode; oddstype is the account's handicap "b" upper-cased.
  EXPECT_EQ(reqs[1].body,
            "install=3301234&itype=-1&lotteryType=JND282&midCode=HZ%2CDX%2CDS%2CZH%2CSB%2CTMBS%2CJDX%2CBZ&oddstype=B");
  EXPECT_EQ(reqs[1].Header("Referer"), api::PlaceBetIndexPageURL(site_.URL(), "JND282", "b"));
  EXPECT_NE(reqs[1].Header("Cookie").find(std::string("token=") + FakeMemberSite::kLiveToken), std::string::npos);
  EXPECT_EQ(main.value.at("DX1").Odds, "1.98");
  EXPECT_EQ(main.value.at("ZH7").Odds, "4.2");
  // Every name equals the standard one: no "names" member.
  const std::string mainKey = "odds_settings:" + std::to_string(id) + ":JND282:main:B";
  // The storage key upper-cases lottery and handicap and turns a blank mode into "main".
  EXPECT_EQ(mainKey, oddsSettingStorageKey(id, "jnd282", " ", "b"));
  std::string stored = q("SELECT value FROM app_settings WHERE key = '" + mainKey + "'");
  EXPECT_EQ(stored.find("\"names\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"DX1\":\"1.98\""), std::string::npos) << stored;
  EXPECT_TRUE(host_.LogHas("Loaddata 赔率已自动保存到本地 key=" + mainKey + " count=" + std::to_string(main.value.size())));

  site_.ClearRequests();
  // The queued answer mixes a string odds, a lower-case code with numeric odds, and blank odds, to
  // exercise normalisation.
  fake_.Queue("/PlaceBet/Loaddata", {200,
                                     R"([{"KeyCode":"LHH_L","Odds":"1.98","NameCN":"龙"},)"
                                     R"({"KeyCode":"b1qh0","Odds":9.8,"NameCN":"第一球 0"},)"
                                     R"({"KeyCode":"B2QH1","Odds":" ","NameCN":"x"}])"});
  auto single = steps_->placeBetLoadDataOneMode(ctx_, id, "JND282", "single13");
  ASSERT_TRUE(single.ok()) << single.err.message();
  reqs = site_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The single13 plane asks by settingCode instead of midCode.
  EXPECT_EQ(reqs[1].body, "install=3301234&itype=-1&lotteryType=JND282&oddstype=B&settingCode=QH13%2CQHLM%2CLHH");
  // (The site's loose odds walk also reads each element's "Odds" member as a code ODDS.)
  stored = q("SELECT value FROM app_settings WHERE key = 'odds_settings:" + std::to_string(id) + ":JND282:single13:B'");
  // rfind(..., 0) is a prefix test. B1QH0 is upper-cased, its numeric 9.8 becomes text, and only
  // its name is kept under "names"; LHH_L's 龙 is not stored, matching the standard name.
  EXPECT_EQ(stored.rfind(R"({"names":{"B1QH0":"第一球 0"},"odds":{"B1QH0":"9.8","LHH_L":"1.98")", 0), 0u) << stored;

  auto readSingle = steps_->loadLocalOddsMap(ctx_, id, "jnd282", "single13");
  ASSERT_TRUE(readSingle);
  EXPECT_EQ(readSingle->count("B2QH1"), 0u);  // the blank odds were not stored
  EXPECT_EQ(readSingle->at("B1QH0"), (api::PlaceBetOddsRow{"B1QH0", "第一球 0", "9.8"}));
  EXPECT_EQ(readSingle->at("LHH_L"), (api::PlaceBetOddsRow{"LHH_L", "龙", "1.98"}));
  auto readMain = steps_->loadLocalOddsMap(ctx_, id, "JND282", "main");
  ASSERT_TRUE(readMain);
  // DX2 is read back from the main table, with its name 小 filled in because no name was stored for
  // it.
  EXPECT_EQ(readMain->at("DX2"), (api::PlaceBetOddsRow{"DX2", "小", "1.97"}));
  // Per account, lottery type and handicap.
  auto other = addAccount(site_.URL(), "B", FakeMemberSite::kLiveToken);
  EXPECT_FALSE(steps_->loadLocalOddsMap(ctx_, other, "JND282", "main"));
  EXPECT_FALSE(steps_->loadLocalOddsMap(ctx_, id, "JND28WEB", "main"));
  // loadLocalOddsMap takes the handicap from the account row, so changing pan to C points to a key
  // with no table.
  exec("UPDATE accounts SET pan = 'C' WHERE id = " + std::to_string(id));
  EXPECT_FALSE(steps_->loadLocalOddsMap(ctx_, id, "JND282", "main"));
}

TEST_F(SiteStepsTest, LegacyKeyIsReadUntilAFullKeyExists) {
  auto id = addAccount(site_.URL(), "D", FakeMemberSite::kLiveToken);
  const std::string legacy = "odds_settings:" + std::to_string(id) + ":JND282:main";
  // This legacy key has no handicap part. dx1 is upper-cased and trimmed to 1.9, the blank DX2 is
  // dropped, and the numeric DS3 is read as text, which gives two rows.
  ASSERT_FALSE(settings_->Set(ctx_, legacy, R"({"odds":{"dx1":" 1.9 ","DX2":"","DS3":1.95},"names":{"DX1":"大大"}})"));
  auto m = steps_->loadLocalOddsMap(ctx_, id, "JND282", "main");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 2u);
  EXPECT_EQ(m->at("DX1"), (api::PlaceBetOddsRow{"DX1", "大大", "1.9"}));
  // DS3 has no stored name, so its standard name is filled in.
  EXPECT_EQ(m->at("DS3").NameCN, "单");
  // Once the full key with the account's handicap exists, only it is read and the legacy table is
  // ignored.
  ASSERT_FALSE(settings_->Set(ctx_, oddsSettingStorageKey(id, "JND282", "main", "D"), R"({"odds":{"ZH7":"4.1"}})"));
  m = steps_->loadLocalOddsMap(ctx_, id, "JND282", "main");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 1u);
  // A damaged value gives no map; an empty object an empty one.
  ASSERT_FALSE(settings_->Set(ctx_, oddsSettingStorageKey(id, "JND282", "main", "D"), "{broken"));
  EXPECT_FALSE(steps_->loadLocalOddsMap(ctx_, id, "JND282", "main"));
  ASSERT_FALSE(settings_->Set(ctx_, oddsSettingStorageKey(id, "JND282", "main", "D"), "{}"));
  m = steps_->loadLocalOddsMap(ctx_, id, "JND282", "main");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->empty());
}

// Each of these errors is returned before any request is made: no token for the cookie, no URL, or
// a URL that cannot be parsed.
TEST_F(SiteStepsTest, QueryRefusalsAndEmptyAnswers) {
  auto noCookie = addAccount(site_.URL(), "A");
  auto r = steps_->placeBetLoadDataOneMode(ctx_, noCookie, "JND282", "main");
  EXPECT_EQ(r.err.message(), "请先连接账号后再查询（需要 Cookie）");
  auto noURL = addAccount("", "A", "tok");
  EXPECT_EQ(steps_->placeBetLoadDataOneMode(ctx_, noURL, "JND282", "main").err.message(), "该账号未配置 URL");
  auto badURL = addAccount("not a url", "A", "tok");
  EXPECT_EQ(steps_->placeBetLoadDataOneMode(ctx_, badURL, "JND282", "main").err.message(), "URL 格式不正确");
  EXPECT_TRUE(site_.Requests().empty());

  // An unreadable current issue still sends the odds query, without an issue; an answer
  // without rows keeps the stored table.
  auto id = addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken);
  const std::string key = oddsSettingStorageKey(id, "JND282", "main", "A");
  ASSERT_FALSE(settings_->Set(ctx_, key, R"({"odds":{"DX1":"1.9"}})"));
  fake_.Queue("/PlaceBet/GetCurrentInstall", {200, "not json"});
  fake_.Queue("/PlaceBet/Loaddata", {200, R"({"State":1,"data":[]})"});
  auto empty = steps_->placeBetLoadDataOneMode(ctx_, id, "JND282", "main");
  ASSERT_TRUE(empty.ok()) << empty.err.message();
  EXPECT_TRUE(empty.value.empty());
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = '" + key + "'"), R"({"odds":{"DX1":"1.9"}})");
  auto reqs = site_.Requests();
  ASSERT_FALSE(reqs.empty());
  // The install field is sent empty when the current issue could not be read.
  EXPECT_EQ(reqs.back().body.rfind("install=&", 0), 0u) << reqs.back().body;

  // An answer that is no JSON is an error and logged cut.
  fake_.Queue("/PlaceBet/Loaddata", {502, "<html>bad gateway</html>", {}, "text/html"});
  auto bad = steps_->placeBetLoadDataOneMode(ctx_, id, "JND282", "main");
  EXPECT_TRUE(bad.err);
  EXPECT_TRUE(host_.LogHas("Loaddata 返回 HTTP 502"));
  EXPECT_TRUE(host_.LogHas("Loaddata 解析失败: "));
  // A failed query leaves the stored table as it was.
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = '" + key + "'"), R"({"odds":{"DX1":"1.9"}})");
}

TEST_F(SiteStepsTest, AutoSyncQueriesBothPlanesAndLogsTheOutcome) {
  auto id = addAccount(site_.URL(), "A", FakeMemberSite::kLiveToken);
  // Blank lottery and handicap fall back to JND282 and the account's handicap, and the name is
  // logged trimmed. One Loaddata is sent per plane, hence two.
  steps_->autoSyncAccountOdds(ctx_, id, " member01 ", "", "");
  EXPECT_TRUE(host_.LogHas("赔率自动同步: 开始 id=" + std::to_string(id) + " 账号=member01 彩种=JND282 盘口=A"));
  EXPECT_TRUE(host_.LogHas("赔率自动同步: 完成 id=" + std::to_string(id) + " 主势盘="));
  EXPECT_EQ(requestsTo("/PlaceBet/Loaddata"), 2u);
  auto noCookie = addAccount(site_.URL(), "A");
  // Both plane queries fail with the same cookie error, and both are logged on one line.
  steps_->autoSyncAccountOdds(ctx_, noCookie, "m", "JND282", "a");
  EXPECT_TRUE(host_.LogHas("赔率自动同步: 失败 id=" + std::to_string(noCookie) +
                           " err1=请先连接账号后再查询（需要 Cookie） err2=请先连接账号后再查询（需要 Cookie）"));
  auto before = host_.Logs().size();
  // Account ID 0 is skipped silently: no log line is added.
  steps_->autoSyncAccountOdds(ctx_, 0, "m", "JND282", "A");
  EXPECT_EQ(host_.Logs().size(), before);
}

}  // namespace
}  // namespace vo28::betting

namespace vo28::betting {
namespace {

TEST_F(SiteStepsTest, SavedMapReadsBackForTheAccountsHandicap) {
  auto id = addAccount(site_.URL(), "c", FakeMemberSite::kLiveToken);
  // DS3's blank odds are dropped when saved. " 1.98 " is trimmed. Only HZ14's name is stored,
  // because DX1's 大 matches the standard name.
  OddsMap m = {{"DX1", {"DX1", "大", " 1.98 "}}, {"HZ14", {"HZ14", "和值13特", "13.5"}}, {"DS3", {"DS3", "", " "}}};
  auto key = steps_->saveLocalOddsMap(ctx_, id, "jnd282", "", "c", m);
  ASSERT_TRUE(key.ok()) << key.err.message();
  // The key is built from the normalised arguments: mode "" becomes main and handicap "c" becomes
  // C.
  EXPECT_EQ(key.value, "odds_settings:" + std::to_string(id) + ":JND282:main:C");
  EXPECT_EQ(q("SELECT value FROM app_settings WHERE key = '" + key.value + "'"),
            R"({"names":{"HZ14":"和值13特"},"odds":{"DX1":"1.98","HZ14":"13.5"}})");
  // Read back through the account's handicap "c". DX1's name is restored from the standard names.
  auto back = steps_->loadLocalOddsMap(ctx_, id, "JND282", "main");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (OddsMap{{"DX1", {"DX1", "大", "1.98"}}, {"HZ14", {"HZ14", "和值13特", "13.5"}}}));
}

}  // namespace
}  // namespace vo28::betting
