/*
 * Implements the Mersenne-Twister source; each draw takes the mutex, so concurrent callers share
 * one sequence.
 */
#include "plans/random_source.h"

#include <numeric>

namespace vo28::plans {

double SeededRandom::Float64() {
  std::lock_guard lk(mu_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen_);
}

// n <= 0 returns before locking and consumes no draw.
int SeededRandom::Intn(int n) {
  if (n <= 0) return 0;
  std::lock_guard lk(mu_);
  return std::uniform_int_distribution<int>(0, n - 1)(gen_);
}

std::vector<int> SeededRandom::Perm(int n) {
  std::vector<int> p(static_cast<std::size_t>(n > 0 ? n : 0));
  std::iota(p.begin(), p.end(), 0);
  std::lock_guard lk(mu_);
  // Fisher-Yates with our own draws, so the order does not depend on the library's shuffle.
  for (int i = n - 1; i > 0; --i) {
    int j = std::uniform_int_distribution<int>(0, i)(gen_);
    std::swap(p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(j)]);
  }
  return p;
}

RandomSource& DefaultRandom() {
  // Seeded once, with thread-safe static initialization, from two 32-bit entropy reads combined
  // into 64 bits.
  static SeededRandom source([] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }());
  return source;
}

}  // namespace vo28::plans
