/*
 * ScriptedRandom lets a test fix each value of a RandomSource in advance. oddsFor builds an
 * OddsMap where every code has the same odds text. LogLines gathers the lines passed to a LogFn so
 * tests can look for substrings. codesOf and amountsOf pull one field from each Item, in order.
 */
#pragma once
// Helpers of the plan tests: a scripted random source, odds maps and a log collector.

#include <deque>
#include <string>
#include <vector>

#include "plans/plan_types.h"
#include "plans/random_source.h"

namespace vo28::plans::testing {

// Hands out queued values; once a queue is empty: 0.0, 0 and the identity permutation.
class ScriptedRandom final : public RandomSource {
 public:
  std::deque<double> floats;
  std::deque<int> ints;
  std::deque<std::vector<int>> perms;

  double Float64() override {
    if (floats.empty()) return 0.0;
    double v = floats.front();
    floats.pop_front();
    return v;
  }
  int Intn(int n) override {
    if (n <= 0 || ints.empty()) return 0;
    int v = ints.front();
    ints.pop_front();
    // The modulo keeps a queued value below n, so 7 with n=3 gives 1.
    return v % n;
  }
  std::vector<int> Perm(int n) override {
    // A queued permutation is used only when its length is n. Otherwise it stays queued and the
    // identity order is returned.
    if (!perms.empty() && static_cast<int>(perms.front().size()) == n) {
      auto p = perms.front();
      perms.pop_front();
      return p;
    }
    std::vector<int> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = i;
    return p;
  }
};

inline OddsMap oddsFor(const std::vector<std::string>& codes, const std::string& odds = "9.8") {
  OddsMap m;
  // Each code maps to a row holding the code and the given odds text, so holding a key is all a
  // lookup needs.
  for (const auto& c : codes) m[c] = api::PlaceBetOddsRow{c, "", odds};
  return m;
}

struct LogLines {
  std::vector<std::string> lines;
  LogFn fn() {
    // The returned function keeps a pointer to this object, so the LogLines must outlive every use
    // of it.
    return [this](const std::string& l) { lines.push_back(l); };
  }
  // Matches any substring of any line, so a test can check one fragment of a longer log line.
  bool has(const std::string& needle) const {
    for (const auto& l : lines) {
      if (l.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  std::string all() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
};

inline std::vector<std::string> codesOf(const Items& items) {
  std::vector<std::string> v;
  for (const auto& i : items) v.push_back(i.KeyCode);
  return v;
}
inline std::vector<std::string> amountsOf(const Items& items) {
  std::vector<std::string> v;
  for (const auto& i : items) v.push_back(i.Amount);
  return v;
}

}  // namespace vo28::plans::testing
