#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vo28::platform {

void LimitHeapArenas() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace vo28::platform
