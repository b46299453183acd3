/*
 * Computes per-code hit statistics of recent draws for the AI page and runs a background loop that
 * watches the member site's current issue. Start spawns a thread that calls Trigger once with
 * force, then once per ticker second. Trigger reads the selection through Host, fetches and
 * normalizes the current issue, and posts a refresh only on a change or a forced pass. mu_ guards
 * cancel_, task_ and lastIssueKey_, and a set cancel_ is what Running reports.
 */
#include "ai/analysis.h"

#include <fmt/format.h>

#include "accounts/site_client.h"
#include "api/current_install.h"
#include "api/member_queries.h"
#include "api/placebet.h"
#include "api/site_request.h"
#include "core/format.h"
#include "core/timers.h"
#include "model/issue.h"
#include "repo/account.h"

namespace vo28::ai {

std::vector<aiValueStatRow> computeValueStats(const std::vector<betting::aiDraw>& draws, const ValueLimits& limits) {
  // Fewer than 30 draws gives no rows at all; from 30 on, the window is the newest min(size,
  // kAnalysisWindow) draws, so 150 draws use the last 100.
  if (static_cast<int>(draws.size()) < 30) return {};
  const std::size_t n = std::min<std::size_t>(draws.size(), kAnalysisWindow);
  std::vector<betting::aiDraw> win(draws.end() - static_cast<std::ptrdiff_t>(n), draws.end());
  std::vector<aiValueStatRow> rows;
  for (const auto& def : aiValueCodeDefs()) {
    aiValueStatRow r{def.Category, def.Name, def.Code};
    int newest = -1;
    for (std::size_t i = 0; i < win.size(); ++i) {
      if (betting::hitForCode(def.Code, win[i])) {
        r.Count++;
        newest = static_cast<int>(i);
      }
    }
    // Miss counts the draws after the newest hit: with n=100 and the last hit at index 97 it is 2,
    // and a code never hit in the window gets n.
    r.Miss = newest < 0 ? static_cast<int>(n) : static_cast<int>(n) - 1 - newest;
    r.Rate = fmt::format("{:.2f}%", 100.0 * r.Count / static_cast<double>(n));
    auto it = limits.find(def.Code);
    // A code with no limit entry counts as enabled; only an entry whose Enabled is false shows 关.
    r.Enabled = (it == limits.end() || it->second.Enabled) ? "开" : "关";
    if (it != limits.end()) {
      r.MinAmount = std::string(TrimSpace(it->second.Min));
      r.MaxAmount = std::string(TrimSpace(it->second.Max));
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

AnalysisLoop::~AnalysisLoop() { Stop(); }

void AnalysisLoop::Start() {
  std::lock_guard lk(mu_);
  if (cancel_) return;
  auto [ctx, cancel] = WithCancel(Context::Background(ts_));
  cancel_ = cancel;
  task_ = std::thread([this, ctx = ctx] {
    try {
      Trigger(ctx, true);
      Ticker ticker(ts_, std::chrono::seconds(1));
      while (ticker.Wait(ctx.token())) Trigger(ctx, false);
    } catch (...) {
      // A crash ends the task quietly; the loop stays stopped until the page is shown again.
    }
  });
}

void AnalysisLoop::Stop() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    if (cancel_) cancel_();
    cancel_ = nullptr;
    t = std::move(task_);
    lastIssueKey_.clear();
  }
  // The join happens after mu_ is released because the task's Trigger takes mu_; joining under the
  // lock could wait forever on a pass blocked at that lock.
  if (t.joinable()) t.join();
}

bool AnalysisLoop::Running() {
  std::lock_guard lk(mu_);
  return static_cast<bool>(cancel_);
}

std::string AnalysisLoop::LastIssueKey() {
  std::lock_guard lk(mu_);
  return lastIssueKey_;
}

void AnalysisLoop::Trigger(const Context& ctx, bool force) {
  if (!host_.WindowAlive() || !host_.PageVisible() || !accounts_) return;
  const std::int64_t id = host_.SelectedAccountID();
  if (id <= 0) return;
  std::string lt = host_.SelectedLotteryType();
  if (lt.empty()) lt = "JND282";
  auto acc = accounts_->GetByID(ctx, id);
  if (acc.err) return;
  const auto& a = acc.value;
  const std::string cookie(TrimSpace(api::CookieHeader(a.Token, a.CFBM)));
  if (cookie.empty()) return;
  auto base = accounts::siteBase(TrimSpace(a.URL));
  if (!base) return;
  std::string pan = ToUpperASCII(TrimSpace(a.Pan));
  if (pan.empty()) pan = "A";
  api::RequestOptions opts;
  opts.Cookie = cookie;
  opts.UserAgent = std::string(api::defaultUserAgent);
  opts.Referer = api::PlaceBetIndexPageURL(*base, lt, pan);
  opts.Origin = *base;
  auto client = host_.SiteClient(a);
  auto r = api::GetCurrentInstall(client, ctx, *base, lt, opts);
  if (r.err) return;
  auto ci = api::ParseCurrentInstallJSON(r.value.body);
  if (ci.err) return;
  const std::string key = model::normalizeIssue(TrimSpace(ci.value.Installments));
  if (key.empty()) return;
  bool changed = false;
  {
    std::lock_guard lk(mu_);
    // The key is compared and stored under mu_, but PostRefresh runs after the lock is dropped, so
    // the UI call never holds it.
    if (force || key != lastIssueKey_) {
      changed = true;
      lastIssueKey_ = key;
    }
  }
  if (changed) host_.PostRefresh(id);
}

}  // namespace vo28::ai
