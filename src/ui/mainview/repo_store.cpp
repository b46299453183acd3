#include "app/build_info.h"
#include "ui/mainview/mainview.h"

namespace vo28::ui {

namespace {

class RepoStore : public mainwindow::AccountStore {
 public:
  explicit RepoStore(bootstrap::Deps& d) : d_(d) {}

  Result<std::vector<mainwindow::AccountRecord>> List(const Context& ctx) override {
    auto res = d_.Accounts.List(ctx);
    if (!res.ok()) return res.err;
    std::vector<mainwindow::AccountRecord> out;
    out.reserve(res.value.size());
    for (const auto& a : res.value) {
      mainwindow::AccountRecord r;
      r.ID = a.ID;
      r.Username = a.Username;
      r.Password = a.Password;
      r.URL = a.URL;
      r.LotteryType = a.LotteryType;
      r.Pan = a.Pan;
      r.BetMode = a.BetMode;
      r.BetEnv = a.BetEnv;
      r.BetStatus = a.BetStatus;
      r.ConnectionStatus = a.ConnectionStatus;
      r.Token = a.Token;
      r.CfBm = a.CFBM;
      r.Proxy = a.Proxy;
      r.BrowserCookie = a.BrowserCookie;
      r.BrowserUA = a.BrowserUA;
      r.StopLossReal = a.StopLossReal;
      r.StopProfitReal = a.StopProfitReal;
      r.StopLossSim = a.StopLossSim;
      r.StopProfitSim = a.StopProfitSim;
      r.QuotaAmount = a.QuotaAmount;
      r.UnsettledAmount = a.UnsettledAmount;
      r.Unreadable = a.Unreadable;
      out.push_back(std::move(r));
    }
    return out;
  }
  Error SetBetStatus(const Context& ctx, std::int64_t id, const std::string& s) override {
    return d_.DB->Exec(ctx, "UPDATE accounts SET bet_status = ? WHERE id = ?", {s, id}).err;
  }
  Error SetConnectionStatus(const Context& ctx, std::int64_t id, const std::string& s) override {
    return d_.DB->Exec(ctx, "UPDATE accounts SET connection_status = ? WHERE id = ?", {s, id}).err;
  }
  Result<std::string> GetSetting(const Context& ctx, const std::string& k) override {
    return d_.AppSettings.Get(ctx, k);
  }
  Error SetSetting(const Context& ctx, const std::string& k, const std::string& v) override {
    return d_.AppSettings.Set(ctx, k, v);
  }

 private:
  bootstrap::Deps& d_;
};

}  // namespace

std::shared_ptr<mainwindow::AccountStore> RepoAccountStore(bootstrap::Deps& deps) {
  return std::make_shared<RepoStore>(deps);
}

mainwindow::WindowDeps WindowDepsFrom(bootstrap::Deps& deps) {
  mainwindow::WindowDeps w;
  w.Config = deps.Config;
  w.ConfigDir = deps.ConfigDir;
  w.Accounts = RepoAccountStore(deps);
  w.BuildStamp = app::buildVersion();
  w.Store = &deps;
  w.DataDirLocks = deps.DataDirLocks;
  return w;
}

Error Run(const Context& ctx, bootstrap::Deps& deps) { return Run(ctx, WindowDepsFrom(deps)); }

}  // namespace vo28::ui
