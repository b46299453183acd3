#pragma once
// Process-wide settings of the C heap, made once at the top of main before any thread starts.

namespace vo28::platform {

// Keeps the C library's heap to a couple of arenas. The engines' tasks move between worker
// threads, and with an arena per thread every arena keeps the high-water mark of whatever ran
// on it: with dozens of threads the resident size of a day-long run climbs and never comes
// back. Two arenas keep far less of it (a 200-account run stays flat) for some more lock
// traffic in malloc. No effect where the C library has no arenas.
void LimitHeapArenas();

}  // namespace vo28::platform
