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
  std::lock_guard lk(mu_);
  marks_[Key(id, issue, plane)] = now;
  for (auto i = marks_.begin(); i != marks_.end();) {
    if (now - i->second > std::chrono::hours(6)) {
      i = marks_.erase(i);
    } else {
      ++i;
    }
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
