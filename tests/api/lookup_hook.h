#pragma once
// The test binary's own getaddrinfo, which comes before the C library's for every caller
// (the transport's lookup threads, libcurl's resolver threads):
//   "*.hang.test"  looked up until the test lets go (a name server that never answers), then
//                  EAI_AGAIN;
//   "*.slow.test"  looked up until the test lets go, then 127.0.0.1;
//   "*.fail.test"  unknown at once (EAI_NONAME);
//   "*.mute.test"  127.0.0.1 at once until MuteNameServer(), then EAI_AGAIN at once (a name
//                  server that stopped answering).
// Every other name goes to the C library. Only parsing (AI_NUMERICHOST) is never held.

#include <chrono>
#include <string>

namespace vo28::testsupport {

// Holds the lookups of hanging and slow names from now on.
void HoldLookups();
// Lets every held lookup go, and those that come later pass at once.
void ReleaseLookups();
// From now on "*.mute.test" names get no answer.
void MuteNameServer();
// Lookups held right now.
int LookupsHeld();
// Waits until at least `n` lookups are held (a minute at most); false otherwise.
bool WaitLookupsHeld(int n);
// How often `name` was looked up (parsing aside) since the process started.
int LookupsOf(const std::string& name);

}  // namespace vo28::testsupport
