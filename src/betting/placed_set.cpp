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
  auto [it, added] = marks_.try_emplace(std::move(key));
  if (added || it->second.gone) ++present_;
  it->second.at = now;
  it->second.gone = false;
  ++it->second.pending;
  order_.emplace_back(now, it);
  // The marks in the order made, so the old ones are found without walking the whole set: at
  // hundreds of accounts it holds tens of thousands of keys by the end of the day. An entry
  // whose key was marked again since, or cleared, no longer decides anything.
  while (!order_.empty() && now - order_.front().first > std::chrono::hours(6)) {
    auto [at, old] = order_.front();
    order_.pop_front();
    Entry& e = old->second;
    if (!e.gone && e.at == at) {
      e.gone = true;
      --present_;
    }
    if (--e.pending == 0) marks_.erase(old);
  }
}

void PlacedSet::Clear(std::int64_t id, std::string_view issue, std::string_view plane) {
  if (id <= 0) return;
  std::lock_guard lk(mu_);
  // The key stays stored, marked gone, until its pending markings age out of order_.
  auto it = marks_.find(Key(id, issue, plane));
  if (it == marks_.end() || it->second.gone) return;
  it->second.gone = true;
  --present_;
}

bool PlacedSet::Has(std::int64_t id, std::string_view issue, std::string_view plane) {
  if (id <= 0) return false;
  std::lock_guard lk(mu_);
  if (present_ == 0) return false;
  auto it = marks_.find(Key(id, issue, plane));
  return it != marks_.end() && !it->second.gone;
}

std::size_t PlacedSet::Size() {
  std::lock_guard lk(mu_);
  return present_;
}

}  // namespace vo28::betting
