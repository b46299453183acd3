#pragma once
// The randomness of the plan builders. Production uses one process-wide source seeded afresh
// at every start; tests hand the builders a seeded or scripted source so that every pick is
// reproducible.

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace vo28::plans {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniform number in [0, 1).
  virtual double Float64() = 0;
  // A uniform integer in [0, n); 0 for n <= 0.
  virtual int Intn(int n) = 0;
  // A uniformly random permutation of 0 .. n-1.
  virtual std::vector<int> Perm(int n) = 0;
};

// A Mersenne-Twister source; thread-safe (one runner per account may draw at the same time).
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : gen_(seed) {}
  double Float64() override;
  int Intn(int n) override;
  std::vector<int> Perm(int n) override;

 private:
  std::mutex mu_;
  std::mt19937_64 gen_;
};

// The process-wide source, seeded from the system's entropy at first use. Not cryptographic.
RandomSource& DefaultRandom();

}  // namespace vo28::plans
