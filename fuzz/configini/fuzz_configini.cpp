// Any bytes as config.ini. Whatever reads, written back the way Save writes it, reads the
// same; the numbers never overflow on the way (the build traps signed overflow).

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  vo28::config::Config first = vo28::config::parseINI(in);
  vo28::config::fillZero(first);
  vo28::config::Config again = vo28::config::parseINI(vo28::config::formatINI(first));
  vo28::config::fillZero(again);
  if (!(again == first)) std::abort();
  return 0;
}
