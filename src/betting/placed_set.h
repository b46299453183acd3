#pragma once
// The in-memory placed set: account|issue|plane → time of marking. It answers at once
// whether a plane (or a whole issue, plane "") was placed while the program runs; the order
// log and the send records answer across restarts (betting/bet_guards.h).

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/time_source.h"

namespace vo28::betting {

class PlacedSet {
 public:
  explicit PlacedSet(TimeSource& ts) : ts_(ts) {}

  static std::string Key(std::int64_t id, std::string_view issue, std::string_view plane);
  // Stores the key with the current time and drops entries older than 6 hours.
  void Mark(std::int64_t id, std::string_view issue, std::string_view plane);
  void Clear(std::int64_t id, std::string_view issue, std::string_view plane);
  // Whether the key is present, whatever its age.
  bool Has(std::int64_t id, std::string_view issue, std::string_view plane);
  std::size_t Size();

 private:
  TimeSource& ts_;
  std::mutex mu_;
  std::map<std::string, SteadyTime> marks_;
  std::deque<std::pair<SteadyTime, std::string>> order_;  // every marking, oldest first
};

}  // namespace vo28::betting
