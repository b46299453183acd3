#pragma once
// The current issue as the member site reports it, and its reader.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vo28::api {

struct CurrentInstall {
  std::string Installments;        // the current issue number
  std::int64_t State = 0;          // the state code as the site sends it
  std::int64_t CloseTimeStamp = 0; // seconds left until betting closes
  std::int64_t OpenTimeStamp = 0;  // seconds left until the draw
  std::string PreLotteryResult;    // the previous issue's result as the site writes it
  std::string PreInstallments;     // the previous issue number
  std::string TemplateCode;        // the site's template code
};

// Reads a current-issue answer. Keys are matched exactly; a value of an unexpected kind
// leaves its field empty. Fails only when the body is not a JSON object (null reads as
// an empty record).
Result<CurrentInstall> ParseCurrentInstallJSON(std::string_view body);

}  // namespace vo28::api
