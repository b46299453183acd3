#include "betting/placed_set.h"

#include "core/format.h"
#include "model/issue.h"

namespace vo28::betting {

std::string PlacedSet::Key(std::int64_t id, std::string_view issue, std::string_view plane) {
  return std::to_string(id) + "|" + model::normalizeIssue(issue) + "|" + std::string(TrimSpace(plane));
}

void PlacedSet::Mark(std::int64_t id, std::string_view issue, std::string_view plane) {
  if (id <= 0) return;
  auto now = ts_.SteadyNow();
  auto key = Key(id, issue, plane);
  std::lock_guard lk(mu_);
  marks_[key] = now;
  order_.emplace_back(now, std::move(key));
  // The marks in the order made, so the old ones are found without walking the whole set: at
  // hundreds of accounts it holds tens of thousands of keys by the end of the day. An entry
  // whose key was marked again since, or cleared, no longer decides anything.
  while (!order_.empty() && now - order_.front().first > std::chrono::hours(6)) {
    auto it = marks_.find(order_.front().second);
    if (it != marks_.end() && it->second == order_.front().first) marks_.erase(it);
    order_.pop_front();
  }
}

void PlacedSet::Clear(std::int64_t id, std::string_view issue, std::string_view plane) {
  if (id <= 0) return;
  std::lock_guard lk(mu_);
  marks_.erase(Key(id, issue, plane));
}

bool PlacedSet::Has(std::int64_t id, std::string_view issue, std::string_view plane) {
  if (id <= 0) return false;
  std::lock_guard lk(mu_);
  if (marks_.empty()) return false;
  return marks_.count(Key(id, issue, plane)) > 0;
}

std::size_t PlacedSet::Size() {
  std::lock_guard lk(mu_);
  return marks_.size();
}

}  // namespace vo28::betting
