#pragma once
// Column values protected at rest: written through Protect, read through Reveal (a value
// stored before protection reads as it stands).

#include <string>
#include <string_view>

#include "core/error.h"

namespace vo28::repo {

Result<std::string> protectValue(std::string_view plain);
// Reveals `stored` into `out`; the error of a value that cannot be revealed.
Error revealInto(std::string& out, std::string_view stored);

}  // namespace vo28::repo
