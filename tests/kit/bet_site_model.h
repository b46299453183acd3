#pragma once
// The betting side of a member site on a clock, for the runner tests and the engine
// benchmark: issues every `period` that close `closeBefore` ahead of their draw, the current
// issue, today's draws, the confirm-bet form (orders recorded per account token, issue and
// plane) with scripted faults, and the list of unsettled bets. Serve it with FaultSite.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/fault_site.h"

namespace vo28::testkit {

class BetSiteModel {
 public:
  using Clock = std::function<std::chrono::steady_clock::duration()>;  // time since the origin

  struct Item {
    std::string KeyCode, Amount, Odds;
  };
  struct Order {
    std::string token, issue, plane, betNum;
    bool prompt = false;
    std::vector<Item> items;
    double secondsBeforeClose = 0;
  };

  enum class Confirm {
    Normal,          // taken, success answer with the odds of the items
    TakeThenDrop,    // taken, the connection closed without an answer
    TakeThenReset,   // taken, the connection reset
    TakeThenHang,    // taken, the answer held back until `hang` passed
    TakeThen5xx,     // taken, HTTP 502
    TakeThenGarbage, // taken, an answer that is not JSON
    OddsChanged,     // not taken, succeed 5
    Refuse,          // not taken, a refusal
    LoginPage,       // not taken, the login page
    SuccessTimeoutWord,  // taken, a success whose message mentions 超时
    DropUntaken,     // not taken, the connection closed without an answer
    RefuseClosed,    // not taken, refused as closed (「已经关盘」)
    HoldThenTake,    // held until ReleaseHeld(), listed nowhere meanwhile; then taken into the
                     // issue open when it came, with a success answer
  };

  BetSiteModel(Clock now, std::int64_t firstIssue = 3300000, std::chrono::seconds period = std::chrono::seconds(60),
               std::chrono::seconds closeBefore = std::chrono::seconds(10))
      : now_(std::move(now)), first_(firstIssue), period_(period), closeBefore_(closeBefore) {}

  std::chrono::milliseconds hang{3000};

  FaultSite::Handler Handler() {
    return [this](const RawRequest& r) { return handle(r); };
  }

  // The issue open at the time given, and its seconds to close (may be negative).
  std::int64_t IssueAt(std::chrono::steady_clock::duration t) const { return first_ + t / period_; }
  double SecondsToClose(std::chrono::steady_clock::duration t) const {
    auto idx = t / period_;
    auto closeAt = period_ * (idx + 1) - closeBefore_;
    return std::chrono::duration<double>(closeAt - t).count();
  }

  void QueueConfirm(Confirm c) {
    std::lock_guard lk(mu_);
    confirms_.push_back(c);
  }
  // The list of unsettled bets answers with a server error while set.
  void SetUnsettledBroken(bool v) {
    std::lock_guard lk(mu_);
    unsettledBroken_ = v;
  }
  // The list of settled bets alone answers with a server error while set.
  void SetSettledBroken(bool v) {
    std::lock_guard lk(mu_);
    settledBroken_ = v;
  }
  // Runs `f` once, on the site's thread, after the next order is taken and before its answer
  // goes (the test's clock may move meanwhile).
  void OnNextTake(std::function<void()> f) {
    std::lock_guard lk(mu_);
    onTake_ = std::move(f);
  }
  // Lets the requests held by HoldThenTake go on.
  void ReleaseHeld() {
    std::lock_guard lk(mu_);
    released_ = true;
    heldCv_.notify_all();
  }
  // While set, the bet lists hold their answers (at most a minute) until it is cleared.
  void HoldLists(bool v) {
    std::lock_guard lk(mu_);
    listsHeld_ = v;
    heldCv_.notify_all();
  }
  // List requests held now.
  int ListsHeld() {
    std::lock_guard lk(mu_);
    return listsWaiting_;
  }
  void SetSessionLost(bool v) {
    std::lock_guard lk(mu_);
    sessionLost_ = v;
  }
  // Replaces the current-issue answer while set (return nothing to fall back).
  void SetInstallOverride(std::function<std::optional<std::string>()> f) {
    std::lock_guard lk(mu_);
    installOverride_ = std::move(f);
  }

  // Rows per page of the bet lists (the site gives no more, whatever is asked for).
  std::size_t pageRows = 15;
  // The bet lists always answer with their first page.
  bool ignoreStartIndex = false;
  // Every page of the bet lists but the first comes back empty, the total still given.
  bool emptyPagesAfterFirst = false;
  // Leading zeros the site writes its issues with (0: none): an issue of `issueWidth` digits.
  std::size_t issueWidth = 0;
  // The odds the site takes a bet of that code at when it is sent again after an odds change.
  void SetSiteOdds(const std::string& code, const std::string& odds) {
    std::lock_guard lk(mu_);
    siteOdds_[code] = odds;
  }
  // The issue texts the bet lists were asked for.
  std::vector<std::string> ListIssues() {
    std::lock_guard lk(mu_);
    return listIssues_;
  }
  // An order the site holds without any answer having been sent for it (a bet placed from
  // another window, or by the site's own page).
  void AddOrder(Order o) {
    std::lock_guard lk(mu_);
    orders_.push_back(std::move(o));
  }

  std::vector<Order> Orders() {
    std::lock_guard lk(mu_);
    return orders_;
  }
  int Count(const std::string& token, const std::string& issue, const std::string& plane) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (const auto& o : orders_) n += (o.token == token && o.issue == issue && o.plane == plane) ? 1 : 0;
    return n;
  }
  int ConfirmRequests() {
    std::lock_guard lk(mu_);
    return confirmRequests_;
  }
  std::vector<std::map<std::string, std::string>> ConfirmForms() {
    std::lock_guard lk(mu_);
    return forms_;
  }
  std::map<std::string, int> PathCounts() {
    std::lock_guard lk(mu_);
    return paths_;
  }

 private:
  static std::string tokenOf(const RawRequest& r) {
    auto c = r.Header("cookie");
    auto p = c.find("token=");
    if (p == std::string::npos) return "";
    auto e = c.find(';', p);
    return c.substr(p + 6, e == std::string::npos ? std::string::npos : e - p - 6);
  }
  static std::string planeOf(const std::string& code) {
    if (code.rfind("B1", 0) == 0 || code.rfind("B2", 0) == 0 || code.rfind("B3", 0) == 0 || code.rfind("LHH", 0) == 0) {
      return "single13";
    }
    return "main";
  }
  static constexpr const char* kLogin =
      "<html><head><title>用户登录</title></head><body><form action=\"/Member/AjaxLogin\"></form></body></html>";

  RawAction handle(const RawRequest& r) {
    auto t = now_();
    auto issue = IssueAt(t);
    std::unique_lock lk(mu_);
    paths_[r.path]++;
    if (r.path == "/PlaceBet/GetCurrentInstall") {
      const auto siteNow = siteIssue(std::to_string(issue));
      const auto sitePrev = siteIssue(std::to_string(issue - 1));
      if (sessionLost_) return RawAction::JSON(R"({"State":-2,"Msg":"登录已过期"})");
      if (installOverride_) {
        if (auto b = installOverride_()) return RawAction::JSON(*b);
      }
      auto close = static_cast<long long>(std::ceil(SecondsToClose(t) - 1e-9));
      if (close < 0) close = 0;
      auto open = close + closeBefore_.count();
      return RawAction::JSON("{\"Installments\":\"" + siteNow + "\",\"State\":1,\"CloseTimeStamp\":" +
                             std::to_string(close) + ",\"OpenTimeStamp\":" + std::to_string(open) +
                             ",\"PreLotteryResult\":\"1,2,3\",\"PreInstallments\":\"" + sitePrev +
                             "\",\"TemplateCode\":\"JND\"}");
    }
    if (r.path == "/ResultHistory/Lotteryresult") {
      std::string rows;
      for (int k = 1; k <= 3; ++k) {
        if (!rows.empty()) rows += ",";
        rows += "{\"Installments\":\"" + std::to_string(issue - k) + "\",\"OpenResult\":\"" + std::to_string(k) +
                ",2,3\",\"OpenTime\":\"2026-12-14 12:0" + std::to_string(k) + ":00\"}";
      }
      return RawAction::JSON("{\"State\":1,\"Rows\":[" + rows + "]}");
    }
    if (r.path == "/PlaceBet/Loaddata") {
      return RawAction::JSON(R"([{"KeyCode":"DX1","Odds":1.98},{"KeyCode":"DX2","Odds":1.98},)"
                             R"({"KeyCode":"B1QH5","Odds":9.8},{"KeyCode":"LHH_L","Odds":1.96}])");
    }
    if (r.path == "/BettingList/getUncheckBetList" || r.path == "/BettingList/getBetChecked") {
      // An order is unsettled until its issue is drawn (the current issue moved past it), then
      // settled.
      const bool settled = r.path == "/BettingList/getBetChecked";
      if (listsHeld_) {
        ++listsWaiting_;
        heldCv_.wait_for(lk, std::chrono::seconds(60), [&] { return !listsHeld_; });
        --listsWaiting_;
      }
      if (unsettledBroken_ || (settled && settledBroken_)) return RawAction::HTML("<html>500</html>", 500);
      auto form = rawParseForm(r.body);
      auto tok = tokenOf(r);
      listIssues_.push_back(form["installNo"]);
      // The site writes its issues with the leading zeros of `issueWidth`, and finds them so.
      std::vector<std::string> all;
      for (const auto& o : orders_) {
        if (o.token != tok || siteIssue(o.issue) != form["installNo"]) continue;
        if ((std::stoll(o.issue) < issue) != settled) continue;
        for (const auto& it : o.items) {
          all.push_back("{\"BetContent\":\"" + nameOf(it.KeyCode) + " @" + it.Odds + "\",\"BettingAmount\":\"" +
                        it.Amount + "\",\"LotteryType\":\"JND282\",\"Installments\":\"" + siteIssue(o.issue) +
                        "\"}");
        }
      }
      // Pages of at most `pageRows`, whatever was asked for, from the index asked for.
      std::size_t start = 0, rows = pageRows;
      try {
        if (!ignoreStartIndex) start = static_cast<std::size_t>(std::stoll(form["startIndex"]));
        if (auto asked = std::stoll(form["rows"]); asked > 0 && static_cast<std::size_t>(asked) < rows) rows = asked;
      } catch (...) {
      }
      std::string list;
      if (emptyPagesAfterFirst && start > 0) rows = 0;
      for (std::size_t i = start; i < all.size() && i < start + rows; ++i) {
        if (!list.empty()) list += ",";
        list += all[i];
      }
      return RawAction::JSON("{\"betList\":[" + list + "],\"totalCount\":" + std::to_string(all.size()) + "}");
    }
    if (r.path == "/PlaceBet/Confirmbet") {
      ++confirmRequests_;
      auto form = rawParseForm(r.body);
      forms_.push_back(form);
      Confirm c = Confirm::Normal;
      if (!confirms_.empty()) {
        c = confirms_.front();
        confirms_.pop_front();
      }
      if (sessionLost_ || c == Confirm::LoginPage) return RawAction::HTML(kLogin);
      if (c == Confirm::OddsChanged) return RawAction::JSON(R"({"succeed":5,"msg":"赔率已变动，请确认"})");
      if (c == Confirm::Refuse) return RawAction::JSON(R"({"succeed":0,"msg":"投注未成功：额度不足"})");
      if (c == Confirm::RefuseClosed) return RawAction::JSON(R"({"succeed":0,"msg":"已经关盘"})");
      if (c == Confirm::DropUntaken) return RawAction::DropAnswer();
      Order o;
      o.token = tokenOf(r);
      o.issue = std::to_string(issue);
      o.betNum = form["betNum"];
      o.prompt = form["prompt"] == "true";
      o.secondsBeforeClose = SecondsToClose(t);
      std::string accepted;
      for (int i = 0;; ++i) {
        auto k = "betdata[" + std::to_string(i) + "][KeyCode]";
        if (!form.count(k)) break;
        Item it{form[k], form["betdata[" + std::to_string(i) + "][Amount]"],
                form["betdata[" + std::to_string(i) + "][Odds]"]};
        // A bet sent again after an odds change is taken at the site's own odds.
        if (o.prompt) {
          if (auto so = siteOdds_.find(it.KeyCode); so != siteOdds_.end()) it.Odds = so->second;
        }
        o.plane = planeOf(it.KeyCode);
        if (!accepted.empty()) accepted += ",";
        accepted += "{\"Odds\":\"" + it.Odds + "\"}";
        o.items.push_back(std::move(it));
      }
      if (c == Confirm::HoldThenTake) {
        heldCv_.wait_for(lk, std::chrono::seconds(60), [&] { return released_; });
      }
      orders_.push_back(o);
      if (auto hook = std::exchange(onTake_, nullptr)) {
        lk.unlock();
        hook();
        lk.lock();
      }
      switch (c) {
        case Confirm::TakeThenDrop: return RawAction::DropAnswer();
        case Confirm::TakeThenReset: return RawAction::ResetConnection();
        case Confirm::TakeThenHang: return RawAction::HangFor(hang);
        case Confirm::TakeThen5xx: return RawAction::HTML("<html>502 Bad Gateway</html>", 502);
        case Confirm::TakeThenGarbage: return RawAction::HTML("upstream said: ok?");
        case Confirm::SuccessTimeoutWord:
          return RawAction::JSON(R"({"succeed":1,"msg":"投注成功（网络超时已重连）","betList":[)" + accepted + "]}");
        default: return RawAction::JSON(R"({"succeed":1,"msg":"投注成功","betList":[)" + accepted + "]}");
      }
    }
    return RawAction::HTML("not found", 404);
  }

  std::string siteIssue(const std::string& issue) const {
    if (issue.size() >= issueWidth) return issue;
    return std::string(issueWidth - issue.size(), '0') + issue;
  }

  static std::string nameOf(const std::string& code) {
    static const std::map<std::string, std::string> names = {{"DX1", "大"}, {"DX2", "小"}, {"DS3", "单"},
                                                             {"DS4", "双"}, {"LHH_L", "龙"}, {"LHH_H", "虎"}};
    auto it = names.find(code);
    if (it != names.end()) return it->second;
    // A ball's bet shows its ball before the digit.
    static const char* const balls[] = {"第一球 ", "第二球 ", "第三球 "};
    if (code.size() == 5 && code[0] == 'B' && code[1] >= '1' && code[1] <= '3' && code[2] == 'Q' && code[3] == 'H') {
      return balls[code[1] - '1'] + std::string(1, code[4]);
    }
    return code;
  }

  Clock now_;
  std::int64_t first_;
  std::chrono::seconds period_, closeBefore_;
  std::mutex mu_;
  std::deque<Confirm> confirms_;
  bool sessionLost_ = false;
  bool unsettledBroken_ = false;
  bool settledBroken_ = false;
  std::function<void()> onTake_;
  std::condition_variable heldCv_;
  bool released_ = false;
  bool listsHeld_ = false;
  int listsWaiting_ = 0;
  std::function<std::optional<std::string>()> installOverride_;
  std::vector<Order> orders_;
  std::vector<std::map<std::string, std::string>> forms_;
  std::map<std::string, int> paths_;
  std::map<std::string, std::string> siteOdds_;
  std::vector<std::string> listIssues_;
  int confirmRequests_ = 0;
};

}  // namespace vo28::testkit
