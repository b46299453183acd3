/*
 * Keeps the paused-account lists and the daily start's skipped record as JSON text in the settings
 * repository, alongside an in-memory change count per account. Every public method takes mu_,
 * reads the stored text, edits it and writes it back only when needed, so two load-edit-store
 * cycles never interleave. The change counts let a caller tell whether an account was taken out of
 * the lists or risk-listed since it read the count; setStartSkipped keeps only ids whose count has
 * not moved. With no settings repository, loads return empty entries and writes do nothing.
 */
#include "schedule/paused_lists.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "schedule/settings.h"

namespace vo28::schedule {

// Blank text, text that is not a JSON object, or an ids array holding any non-integer gives
// nullopt. A missing or wrongly typed day or at keeps its default, and a missing ids gives an
// empty list. For example, {"at":5,"ids":[3,"x"]} gives nullopt, while {"at":5} gives At 5 with no
// ids.
std::optional<PausedEntry> parsePausedEntry(std::string_view text) {
  auto t = TrimSpace(text);
  if (t.empty()) return std::nullopt;
  auto j = ParseJSONText(t);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  PausedEntry e;
  if (auto it = j.find("day"); it != j.end() && it->is_string()) e.Day = it->get<std::string>();
  if (auto it = j.find("at"); it != j.end() && it->is_number_integer()) e.At = it->get<std::int64_t>();
  if (auto it = j.find("ids"); it != j.end() && it->is_array()) {
    for (const auto& v : *it) {
      if (!v.is_number_integer()) return std::nullopt;
      e.IDs.push_back(v.get<std::int64_t>());
    }
  }
  return e;
}

// ordered_json keeps the keys in day, at, ids order.
std::string encodePausedEntry(const PausedEntry& e) {
  nlohmann::ordered_json j;
  j["day"] = e.Day;
  j["at"] = e.At;
  j["ids"] = e.IDs;
  return j.dump();
}

// A failed read and unparsable text both give an empty entry, so a corrupt record is treated as no
// record.
PausedEntry PausedLists::load(std::string_view key) {
  if (!settings_) return {};
  auto r = settings_->Get(Context::Background(ts_), key);
  if (!r.ok()) return {};
  return parsePausedEntry(r.value).value_or(PausedEntry{});
}

// An entry with no ids is stored as empty text, and its day and at are dropped with it; the
// write's error is ignored.
void PausedLists::store(std::string_view key, const PausedEntry& e) {
  if (!settings_) return;
  (void)settings_->Set(Context::Background(ts_), key, e.IDs.empty() ? std::string() : encodePausedEntry(e));
}

// Day always moves to today's date. At keeps the time of the first addition and is set to now only
// when the stored list was empty: with an empty list at Unix 1000, At becomes 1000, and a later
// add at 2000 keeps 1000. Ids that are not positive or are already listed are skipped. The entry
// is written only if an id was added, unless writeWhenUnchanged forces the write, which still
// refreshes Day.
void PausedLists::add(std::string_view key, const std::vector<std::int64_t>& ids, bool writeWhenUnchanged) {
  if (!settings_) return;
  const auto now = clock::Time::FromSys(ts_.WallNow());
  const std::int64_t unix = std::chrono::duration_cast<std::chrono::seconds>(ts_.WallNow().time_since_epoch()).count();
  PausedEntry e = load(key);
  if (e.IDs.empty()) e.At = 0;
  e.Day = clock::FormatDate(now);
  if (e.At == 0) e.At = unix;
  bool added = false;
  for (auto id : ids) {
    if (id <= 0 || std::find(e.IDs.begin(), e.IDs.end(), id) != e.IDs.end()) continue;
    e.IDs.push_back(id);
    added = true;
  }
  if (added || writeWhenUnchanged) store(key, e);
}

// A risk pause counts as a change, which also drops the id from the skipped record; the list is
// written only if the id is new.
void PausedLists::markRiskPaused(std::int64_t id) {
  std::lock_guard lk(mu_);
  noteChanged({id});
  add(kRiskPausedKey, {id}, false);
}

// Written even when every id was already listed, so Day is refreshed. Unlike a risk pause, this
// does not bump the change counts.
void PausedLists::markScheduledPaused(const std::vector<std::int64_t>& ids) {
  std::lock_guard lk(mu_);
  add(kScheduledPausedKey, ids, true);
}

PausedEntry PausedLists::loadRiskPaused() {
  std::lock_guard lk(mu_);
  return load(kRiskPausedKey);
}

PausedEntry PausedLists::loadScheduledPaused() {
  std::lock_guard lk(mu_);
  return load(kScheduledPausedKey);
}

// Reads both stored lists on every call; the closed list is not consulted.
bool PausedLists::isListed(std::int64_t id) {
  std::lock_guard lk(mu_);
  for (auto key : {kRiskPausedKey, kScheduledPausedKey}) {
    auto e = load(key);
    if (std::find(e.IDs.begin(), e.IDs.end(), id) != e.IDs.end()) return true;
  }
  return false;
}

// Ids that are not positive are not counted, but they are still passed on to dropSkipped.
void PausedLists::noteChanged(const std::vector<std::int64_t>& ids) {
  for (auto id : ids) {
    if (id > 0) ++changes_[id];
  }
  dropSkipped(ids);
}

void PausedLists::dropSkipped(const std::vector<std::int64_t>& ids) {
  if (!settings_) return;
  PausedEntry e = load(kStartSkippedKey);
  const auto before = e.IDs.size();
  std::erase_if(e.IDs, [&](std::int64_t x) { return std::ranges::find(ids, x) != ids.end(); });
  if (e.IDs.size() != before) store(kStartSkippedKey, e);
}

// Ids and counts are paired by position, and ids past the shorter vector are dropped. An id is
// kept only if its current count equals the one read; for example, read 2 and now 3 drops it. A
// record left with no ids is reset to an empty entry, so it compares equal to an empty stored
// record.
void PausedLists::setStartSkipped(const PausedEntry& e, const std::vector<std::uint64_t>& changesRead) {
  if (!settings_) return;
  std::lock_guard lk(mu_);
  PausedEntry kept = e;
  kept.IDs.clear();
  for (std::size_t i = 0; i < e.IDs.size() && i < changesRead.size(); ++i) {
    auto it = changes_.find(e.IDs[i]);
    if ((it == changes_.end() ? 0 : it->second) == changesRead[i]) kept.IDs.push_back(e.IDs[i]);
  }
  if (kept.IDs.empty()) kept = PausedEntry{};
  if (!(load(kStartSkippedKey) == kept)) store(kStartSkippedKey, kept);
}

PausedEntry PausedLists::loadStartSkipped() {
  std::lock_guard lk(mu_);
  return load(kStartSkippedKey);
}

void PausedLists::dropStartSkipped(const std::vector<std::int64_t>& ids) {
  std::lock_guard lk(mu_);
  dropSkipped(ids);
}

void PausedLists::clearStartSkipped() {
  if (!settings_) return;
  std::lock_guard lk(mu_);
  // Writes only when the stored record still holds ids.
  if (!load(kStartSkippedKey).IDs.empty()) store(kStartSkippedKey, PausedEntry{});
}

std::uint64_t PausedLists::changes(std::int64_t id) {
  std::lock_guard lk(mu_);
  auto it = changes_.find(id);
  return it == changes_.end() ? 0 : it->second;
}

void PausedLists::remove(std::int64_t id) { remove(std::vector<std::int64_t>{id}); }

// Counts the change first, which also drops the ids from the skipped record, then erases them from
// all three lists in one update. The set is built before the lock is taken.
void PausedLists::remove(const std::vector<std::int64_t>& ids) {
  const std::unordered_set<std::int64_t> gone(ids.begin(), ids.end());
  std::lock_guard lk(mu_);
  noteChanged(ids);
  updateLocked([&](All& all) {
    auto out = [&](std::vector<std::int64_t>& v) { std::erase_if(v, [&](std::int64_t x) { return gone.count(x) > 0; }); };
    out(all.Risk.IDs);
    out(all.Scheduled.IDs);
    out(all.Closed);
  });
}

// The closed list is stored as a plain id list through loadIDList rather than as an entry.
PausedLists::All PausedLists::loadAll() {
  std::lock_guard lk(mu_);
  return All{load(kRiskPausedKey), load(kScheduledPausedKey),
             loadIDList(Context::Background(ts_), settings_, kClosedPausedKey)};
}

void PausedLists::update(const std::function<void(All&)>& change) {
  std::lock_guard lk(mu_);
  updateLocked(change);
}

// Loads all three lists, lets change edit a copy, then writes back only the parts that differ, so
// untouched lists are not rewritten. The caller must hold mu_.
void PausedLists::updateLocked(const std::function<void(All&)>& change) {
  if (!settings_) return;
  All before{load(kRiskPausedKey), load(kScheduledPausedKey),
             loadIDList(Context::Background(ts_), settings_, kClosedPausedKey)};
  All after = before;
  change(after);
  if (!(after.Risk == before.Risk)) store(kRiskPausedKey, after.Risk);
  if (!(after.Scheduled == before.Scheduled)) store(kScheduledPausedKey, after.Scheduled);
  if (after.Closed != before.Closed) saveIDList(Context::Background(ts_), settings_, kClosedPausedKey, after.Closed);
}

}  // namespace vo28::schedule
