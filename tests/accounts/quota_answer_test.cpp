// The quota answer's key search: which match wins (checked against the plain definition on
// many small documents), and that a deep answer with long keys costs memory in proportion to
// its size, not to its depth times its size (every quota poll of every account runs it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/answers.h"
#include "core/format.h"
#include "core/json.h"

namespace {

// Bytes allocated by the calling thread while counting is on (the other tests of this
// program run threads of their own; only the measured call is counted).
thread_local bool tCounting = false;
thread_local std::size_t tAllocated = 0;

}  // namespace

// The replaced pair allocates with malloc and frees with free, which the compiler cannot see
// through the inlined library code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (tCounting) tAllocated += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace vo28::accounts {
namespace {

using nlohmann::json;

template <class F>
std::size_t allocatedBy(F&& f) {
  tAllocated = 0;
  tCounting = true;
  f();
  tCounting = false;
  return tAllocated;
}

// The definition as it reads: every match gets the sort key "%03d|%s" of its depth and its
// full path, and the smallest key in byte order wins.
std::string plainEqual(const json& root, std::string_view key) {
  std::string bestKey, bestVal;
  std::function<void(const json&, int, const std::string&)> walk = [&](const json& v, int depth,
                                                                        const std::string& path) {
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string p = path + "/" + it.key();
        std::string s;
        if (EqualFoldASCII(TrimSpace(it.key()), TrimSpace(key)) && anyToNumString(it.value(), s)) {
          const std::string sk = fmt::format("{:03d}|{}", depth, p);
          if (bestKey.empty() || sk < bestKey) {
            bestKey = sk;
            bestVal = s;
          }
        }
        walk(it.value(), depth + 1, p);
      }
    } else if (v.is_array()) {
      for (std::size_t i = 0; i < v.size(); ++i) walk(v[i], depth + 1, path + fmt::format("[{}]", i));
    }
  };
  walk(root, 0, "");
  return bestVal;
}

// Keys that are prefixes of one another, hold "/" or "[" (so one path can read like another),
// sort around "/" and "[" in byte order, or carry bytes above 0x7F.
const std::vector<std::string> kKeys = {"balance", " balance", "BALANCE ", "Balance", "a",  "a!",  "a/",
                                        "a/b",     "a0",       "a[",       "ab",      "",   "é",   "b",
                                        "a-",      "balanceX", "余额",     "可用余额", "a.", "\x7f", "a\xff"};

json randomValue(std::mt19937& rnd, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  const int kind = depth >= 5 ? 3 + pick(6) : pick(9);
  switch (kind) {
    case 0:
    case 1: {
      json o = json::object();
      for (int i = pick(5); i > 0; --i) o[kKeys[static_cast<std::size_t>(pick(static_cast<int>(kKeys.size())))]] = randomValue(rnd, depth + 1);
      return o;
    }
    case 2: {
      json a = json::array();
      for (int i = pick(13); i > 0; --i) a.push_back(randomValue(rnd, depth + 1));
      return a;
    }
    case 3: return pick(1000);
    case 4: return pick(1000) / 8.0;
    case 5: return std::to_string(pick(100));
    case 6: return pick(2) ? " " : "<nil>";
    case 7: return nullptr;
    default: return pick(2) == 0;
  }
}

TEST(QuotaAnswer, EqualKeySearchMatchesTheDefinition) {
  std::mt19937 rnd(20261215);
  int found = 0;
  for (int n = 0; n < 4000; ++n) {
    const json doc = randomValue(rnd, 0);
    for (std::string_view key : {"balance", "a", "a/b"}) {
      const std::string want = plainEqual(doc, key);
      found += want.empty() ? 0 : 1;
      ASSERT_EQ(findValueByKeyEqual(doc, key), want) << key << " in " << doc.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  EXPECT_GT(found, 300) << "the documents hold matches to choose between";

  // Paths that only byte order tells apart: "/a!" sorts before "/a/", "[10]" before "[2]".
  const json tricky = {{"a", {{"balance", 1}}}, {"a!", {{"balance", 2}}}};
  EXPECT_EQ(findValueByKeyEqual(tricky, "balance"), "2");
  json list = json::array({json::object()});
  for (int i = 1; i <= 10; ++i) list.push_back({{"balance", i}});
  EXPECT_EQ(findValueByKeyEqual(list, "balance"), "10");
}

// An answer nested `levels` deep through members with long keys that sort before "balance",
// so the walk goes all the way down before it meets the shallower matches on the way back.
std::string deepAnswer(int levels, std::size_t keyLength) {
  const std::string key(keyLength, 'a');
  std::string s;
  for (int i = 0; i < levels; ++i) s += fmt::format(R"({{"{}":)", key);
  s += R"({"balance":"deepest","未结金额":1})";
  for (int i = levels; i > 0; --i) s += fmt::format(R"(,"balance":{},"可用余额{}":{}}})", i, i, i * 10);
  return s;
}

TEST(QuotaAnswer, DeepAnswerWithLongKeysCostsMemoryInProportionToItsSize) {
  const std::string body = deepAnswer(kMaxJSONDepth - 10, 80);
  const json doc = json::parse(body);
  std::string got;
  const std::size_t equalBytes = allocatedBy([&] { got = findValueByKeyEqual(doc, "balance"); });
  EXPECT_EQ(got, "1");
  // The path of the deepest member is about the size of the answer; copying it once per
  // level, as a walk that builds every path would, costs some 70 times more.
  EXPECT_LT(equalBytes, 4 * body.size()) << "bytes allocated for a " << body.size() << "-byte answer";

  const std::size_t containsBytes = allocatedBy([&] { got = findValueByKeyContains(doc, "余额"); });
  EXPECT_EQ(got, "10") << "可用余额1 is the smallest key with 可用";
  EXPECT_LT(containsBytes, 1024u);

  EXPECT_EQ(parseQueryAmounts(body), (std::pair<std::string, std::string>{"1", "1"}));
}

}  // namespace
}  // namespace vo28::accounts
