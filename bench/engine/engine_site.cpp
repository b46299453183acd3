// The loopback member site of the engine benchmark, in its own process so that its work is
// not counted as the engine's. Issues every PERIOD seconds, closing CLOSE seconds before the
// draw. Prints "port <n>" once it listens; GET /__stats gives what it received.
//   bench_engine_site [period=60] [close=10] [rtt_ms=0] [lost_per_mille=0] [draws=350]
//                     [socks_step_ms=-1] [silent=0]
// rtt_ms: each answer comes that long after its request (half before the site reads it, half
// after), as over a real site's round trip. lost_per_mille: that share of the answers is lost
// (the connection closes without one); a confirm-bet whose answer is lost was taken. draws: the
// rows of the draw history (a whole day late in the day is some 400). A confirm-bet that
// arrives after the close is refused the way a real site refuses it. socks_step_ms >= 0: a
// working SOCKS5 proxy beside the site whose every handshake reply comes that long after its
// request; silent=1: a proxy that takes connections and never answers (a dead one). Their
// ports follow the site's on the first line ("port <n> socks <n> silent <n>", 0: none).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "kit/bet_site_model.h"
#include "kit/fake_socks5.h"
#include "kit/fault_site.h"
#include "kit/silent_proxy.h"

namespace {
std::string fmt2(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace vo28::testkit;
  int period = argc > 1 ? std::atoi(argv[1]) : 60;
  int close = argc > 2 ? std::atoi(argv[2]) : 10;
  const auto rtt = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 0);
  const int lostPerMille = argc > 4 ? std::atoi(argv[4]) : 0;
  const int draws = argc > 5 ? std::max(1, std::atoi(argv[5])) : 350;
  const int socksStepMs = argc > 6 ? std::atoi(argv[6]) : -1;
  const bool silent = argc > 7 && std::atoi(argv[7]) != 0;
  std::mutex rngMu;
  std::mt19937 rng(20261215);
  auto lose = [&] {
    if (lostPerMille <= 0) return false;
    std::lock_guard lk(rngMu);
    return static_cast<int>(rng() % 1000) < lostPerMille;
  };
  std::atomic<std::uint64_t> refusedClosed{0}, answersLost{0};
  auto origin = std::chrono::steady_clock::now();
  BetSiteModel model([origin] { return std::chrono::steady_clock::now() - origin; }, 3300000,
                     std::chrono::seconds(period), std::chrono::seconds(close));
  auto inner = model.Handler();
  std::atomic<std::uint64_t> requests{0};
  std::mutex pathsMu;
  std::map<std::string, std::uint64_t> paths;
  FaultSite site([&](const RawRequest& r) -> RawAction {
    if (r.path == "/__stats") {
      std::map<std::string, int> per;
      std::string spread, issues, tokens, bets;
      int twice = 0;
      auto orders = model.Orders();
      for (const auto& o : orders) {
        if (++per[o.token + "|" + o.issue + "|" + o.plane] == 2) ++twice;
        if (!spread.empty()) spread += ",", issues += ",", tokens += ",", bets += ",";
        spread += std::to_string(o.secondsBeforeClose);
        issues += o.issue;
        tokens += "\"" + o.token + "\"";
        bets += "\"" + o.betNum + "\"";
      }
      auto t = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
      std::string perPath;
      {
        std::lock_guard lk(pathsMu);
        for (const auto& [p, n] : paths) {
          if (!perPath.empty()) perPath += ",";
          perPath += "\"" + p + "\":" + std::to_string(n);
        }
      }
      return RawAction::JSON("{\"requests\":" + std::to_string(requests.load()) + ",\"orders\":" +
                             std::to_string(orders.size()) + ",\"twice\":" + std::to_string(twice) +
                             ",\"refusedClosed\":" + std::to_string(refusedClosed.load()) +
                             ",\"answersLost\":" + std::to_string(answersLost.load()) +
                             ",\"elapsed\":" + std::to_string(t) + ",\"spread\":[" + spread + "],\"issues\":[" + issues +
                             "],\"tokens\":[" + tokens + "],\"bets\":[" + bets + "],\"paths\":{" + perPath +
                             "}}");
    }
    requests.fetch_add(1);
    {
      std::lock_guard lk(pathsMu);
      ++paths[r.path];
    }
    // Half the round trip before the site reads the request, half after it answers.
    if (rtt.count() > 0) std::this_thread::sleep_for(rtt / 2);
    struct Back {
      std::chrono::milliseconds d;
      ~Back() {
        if (d.count() > 0) std::this_thread::sleep_for(d - d / 2);
      }
    } back{rtt};
    if (r.path == "/PlaceBet/Confirmbet" &&
        model.SecondsToClose(std::chrono::steady_clock::now() - origin) <= 0) {
      refusedClosed.fetch_add(1);
      return RawAction::JSON(R"({"succeed":0,"msg":"已经关盘"})");
    }
    if (lose()) {
      answersLost.fetch_add(1);
      // A lost confirm-bet answer: the order was taken.
      if (r.path == "/PlaceBet/Confirmbet") (void)inner(r);
      return RawAction::DropAnswer();
    }
    // The place-bet page, where the placers of the bet plans read the game type.
    if (r.path == "/PlaceBet/Index") return RawAction::HTML("<script>var hk6GameType = 'ga';</script>");
    // The pollers' quota and unsettled amount.
    if (r.path == "/PlaceBet/QueryResult") {
      return RawAction::JSON(R"({"State":1,"accountLimit":"10000.00","UnResult":"0.00"})");
    }
    // The day's draw history as a real site gives it late in the day.
    if (r.path == "/ResultHistory/Lotteryresult") {
      auto t = std::chrono::steady_clock::now() - origin;
      std::int64_t issue = model.IssueAt(t);
      std::string rows;
      rows.reserve(static_cast<std::size_t>(draws) * 90);
      // A drawn issue keeps its result and time, as on a real site: each is a function of the
      // issue alone.
      for (int k = 1; k <= draws; ++k) {
        const std::int64_t n = issue - k;
        if (!rows.empty()) rows += ",";
        rows += "{\"Installments\":\"" + std::to_string(n) + "\",\"OpenResult\":\"" + std::to_string(n % 10) +
                "," + std::to_string((n / 10) % 10) + ",3\",\"OpenTime\":\"2026-12-14 " +
                fmt2(static_cast<int>(n / 60 % 24)) + ":" + fmt2(static_cast<int>(n % 60)) + ":00\"}";
      }
      return RawAction::JSON("{\"State\":1,\"Rows\":[" + rows + "]}");
    }
    return inner(r);
  });
  if (!site.Ok()) {
    std::fprintf(stderr, "listen failed\n");
    return 1;
  }
  std::unique_ptr<FakeSocks5> socks;
  if (socksStepMs >= 0) {
    socks = std::make_unique<FakeSocks5>([socksStepMs](FakeSocks5& self, Socks5Conn& c) {
      FakeSocks5::ServeStandard(self, c, "", "", std::chrono::milliseconds(socksStepMs));
    });
  }
  std::unique_ptr<SilentProxy> dead;
  if (silent) dead = std::make_unique<SilentProxy>();
  std::printf("port %d socks %d silent %d\n", site.Port(), socks ? socks->Port() : 0, dead ? dead->Port() : 0);
  std::fflush(stdout);
  // Runs until its parent closes our standard input.
  char buf[64];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
  site.Stop();
  return 0;
}
