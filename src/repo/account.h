#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "model/account.h"
#include "model/random_plan.h"

namespace vo28::db {
class DB;
}

namespace vo28::repo {

// Typed access to the accounts table: reading, inserting and six narrow updates. Password,
// session cookies, browser cookie and proxy are protected when written and revealed when
// read, so an Account in memory always carries plain values.
class AccountRepository {
 public:
  // Gives the plan JSON of a new account that comes without one (the default random plan
  // unless a caller passes another source).
  using DefaultPlanFn = std::function<Result<std::string>()>;

  explicit AccountRepository(db::DB& db, DefaultPlanFn default_plan = {});

  // db::ErrNoRows() and an empty Account when there is no such row.
  Result<model::Account> GetByID(const Context& ctx, std::int64_t id);
  // The same row for the passes that read it every second: kept in memory, revealed, until
  // the row is written again through the database handle (its change log).
  Result<model::Account> GetByIDCached(const Context& ctx, std::int64_t id);
  // Every account, newest first.
  Result<std::vector<model::Account>> List(const Context& ctx);
  // The new row's id; the record's ID and CreatedAt are not used.
  Result<std::int64_t> Insert(const Context& ctx, const model::Account& a);

  Error UpdateQueryFields(const Context& ctx, std::int64_t id, std::string_view query_result,
                          std::string_view quota_amount, std::string_view unsettled_amount, std::string_view query_at);
  Error UpdateRiskLimits(const Context& ctx, std::int64_t id, std::string_view stop_loss_real,
                         std::string_view stop_profit_real, std::string_view stop_loss_sim,
                         std::string_view stop_profit_sim);
  Error UpdateProxy(const Context& ctx, std::int64_t id, std::string_view proxy);
  Error UpdateBrowserSession(const Context& ctx, std::int64_t id, std::string_view cookie, std::string_view ua);
  // Stores the account's bet plan (JSON text) as given.
  Error UpdateRandomBetConfig(const Context& ctx, std::int64_t id, std::string_view config);

 private:
  db::DB* db_;
  DefaultPlanFn default_plan_;
  struct Cache {
    struct Entry {
      std::uint64_t version = 0;
      model::Account account;
    };
    std::mutex mu;
    std::unordered_map<std::int64_t, Entry> rows;
  };
  std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

}  // namespace vo28::repo
