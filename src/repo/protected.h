#pragma once
// Column values protected at rest: written through Protect, read through Reveal (a value
// stored before protection reads as it stands).

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace vo28::repo {

Result<std::string> protectValue(std::string_view plain);
// Reveals `stored` into `out`; the error of a value that cannot be revealed.
Error revealInto(std::string& out, std::string_view stored);
// Reveals `stored` into `out`; a value that cannot be revealed here (platform::IsUnreadable)
// leaves `out` empty and adds `column` to `unreadable`, so one such value never keeps the
// rest of the record from loading. The stored value itself stays as it is.
void revealOrFlag(std::string& out, std::string_view stored, const char* column,
                  std::vector<std::string>& unreadable);

}  // namespace vo28::repo
