#pragma once
// The file log: daily folders logs/<date>/ under the data directory with system.log (every
// line) and error.log (error lines), 20 MiB rotation to ".1", and an echo to standard output
// that folds repeated lines and thins bursts. One process-wide state under one mutex.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/error.h"

namespace vo28::applog {

inline constexpr std::int64_t kMaxFileBytes = 20 * 1024 * 1024;

Error Init(std::string_view root);
void Close();

// Already formatted lines.
void WriteInfo(std::string_view msg);
void WriteError(std::string_view msg);
void WriteErrorOnly(std::string_view msg);

template <class... Args>
void Systemf(fmt::format_string<Args...> f, Args&&... args) {
  WriteInfo(fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void Errorf(fmt::format_string<Args...> f, Args&&... args) {
  WriteError(fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void ErrorOnlyf(fmt::format_string<Args...> f, Args&&... args) {
  WriteErrorOnly(fmt::format(f, std::forward<Args>(args)...));
}

// Where the echo goes (standard output by default); each call is one printed line.
void SetEchoSinkForTesting(std::function<void(std::string_view)> sink);
// The open files' paths (empty when closed).
std::string SystemLogPath();
std::string ErrorLogPath();

}  // namespace vo28::applog
