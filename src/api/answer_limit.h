#pragma once
// The cap on what one answer may hold, and the error an exchange fails with past it.

#include <cstddef>
#include <string>

#include "core/error.h"

namespace vo28::api {

// The most one answer may hold once decoded. Answers are JSON pages; the largest real ones,
// a full day's draw list or bet list, stay well below 2 MB, so 8 MB leaves ample room while a
// body that inflates without end (gzip asked for, from a site, a CDN in front of it, a
// platform or the AI service) is cut long before it takes the process's memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{8} << 20;

// The mark of an exchange whose answer was cut at kMaxAnswerBytes. The request did reach the
// other side, so it is never "not sent": for a confirmed bet the outcome is unknown.
struct AnswerTooLargeDetail : ErrorDetail {};
Error AnswerTooLarge(std::string message);
bool IsAnswerTooLarge(const Error& e);

}  // namespace vo28::api
