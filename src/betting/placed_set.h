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
  struct Entry {
    SteadyTime at;           // the last marking
    std::uint32_t pending = 0;  // markings of the key still in order_
    bool gone = false;       // cleared, or its last marking is over 6 hours old
  };
  using Marks = std::map<std::string, Entry, std::less<>>;

  TimeSource& ts_;
  std::mutex mu_;
  Marks marks_;
  // Every marking, oldest first, pointing at its key: a bet marks its plane up to three times
  // (before the plane, at its claim, after success), and the key is stored once. A key leaves
  // marks_ with its last pending marking, so no entry here points at a removed key.
  std::deque<std::pair<SteadyTime, Marks::iterator>> order_;
  std::size_t present_ = 0;  // keys that are not gone
};

}  // namespace vo28::betting
