#pragma once
// The context of the writes that record what a send did (order rows, progress, simulated
// records, ladder states, take-ups). A stop of the runner cancels its own context, but what
// the site was sent must still be written: these writes run on a context of their own that
// nothing cancels and that ends only with its own time limit.

#include <chrono>
#include <utility>

#include "core/context.h"

namespace vo28::betting {

inline constexpr std::chrono::seconds kRecordingLimit{20};

class RecordingContext {
 public:
  explicit RecordingContext(TimeSource& ts) : pair_(WithTimeout(Context::Background(ts), kRecordingLimit)) {}
  ~RecordingContext() {
    if (pair_.second) pair_.second();
  }
  RecordingContext(const RecordingContext&) = delete;
  RecordingContext& operator=(const RecordingContext&) = delete;

  const Context& ctx() const { return pair_.first; }
  operator const Context&() const { return pair_.first; }

 private:
  std::pair<Context, CancelFunc> pair_;
};

}  // namespace vo28::betting
