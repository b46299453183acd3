#pragma once
// The simulated-to-real switch: after each statistics pass, a simulated account whose
// simulated loss of the statistics day reached the operator's threshold is switched to real
// betting, at once (automatic mode) or after the operator answers Yes, and its betting is
// restarted. Only an account whose betting is running is switched: a paused or idle account
// must never start betting real money by itself. The account is read again after the
// operator's answer and once more before the restart, so a pause given while the question
// was open, or while the old runner was stopping, is kept.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/money.h"
#include "core/time_source.h"
#include "records/host.h"

namespace vo28::db {
class DB;
}
namespace vo28::repo {
class AccountRepository;
class AppSettingRepository;
}  // namespace vo28::repo

namespace vo28::records {

inline constexpr std::string_view kSimToRealAmountKey = "sim_to_real_amount";
inline constexpr std::string_view kSimToRealAutoKey = "sim_to_real_auto";
// "sim_to_real_switched:<id>"
std::string simToRealSwitchedKey(std::int64_t accountId);

// A number in its shortest form, in exponent form from one million on ("100", "12.5",
// "1e+06", "1.5e+06").
std::string shortestG(double v);
// The threshold text as stored: its shortest form without exponent ("100", "12.5").
std::string thresholdText(Cents c);

class SimToReal {
 public:
  SimToReal(db::DB* db, repo::AccountRepository* accounts, repo::AppSettingRepository* settings, ReportsHost& host,
            TimeSource& clock)
      : db_(db), accounts_(accounts), settings_(settings), host_(host), clock_(clock) {}

  // The threshold in cents; 0 when off (missing, unreadable, not above 0).
  Cents simToRealThreshold(const Context& ctx);
  bool simToRealAuto(const Context& ctx);
  // Called by the statistics pass for every simulated account with its simulated profit.
  // May block while the operator answers the question.
  void maybeSwitchSimToReal(const Context& ctx, std::int64_t accountId, std::string_view username, Cents profit);
  // The check line, at most once per 60 s per account.
  void logSimToRealCheck(std::int64_t accountId, std::string_view username, bool autoMode, std::string_view verdict,
                         Cents profit, Cents threshold);

 private:
  Error upsert(const Context& ctx, std::string_view key, std::string_view value);

  db::DB* db_;
  repo::AccountRepository* accounts_;
  repo::AppSettingRepository* settings_;
  ReportsHost& host_;
  TimeSource& clock_;
  std::mutex logMu_;
  std::map<std::int64_t, SteadyTime> logAt_;
};

}  // namespace vo28::records
