#pragma once

// Whether one of WebKit's helper processes is still in its launch. WebKit starts each helper
// inside its sandbox and then waits, on a socket, for the helper to report its own pid. A
// helper (or its sandbox) that ends before it has reported ends this whole program: WebKit
// takes the short read for a fault of its own and aborts. Nothing in WebKit's interface
// catches that, so nothing of ours may end a helper in that time.

#include <sys/types.h>

namespace nuvra {

// Whether this process still waits for a helper to report itself: a socket that asks for
// the sender's credentials and has nothing to read yet.
bool waitsForAHelper();

// Whether this helper, or the sandbox around one, may not have reported itself yet: it
// still holds the socket it reports on, while this process waits on such a socket. Not one
// of WebKit's, or gone: false.
bool mayBeLaunching(pid_t pid);

}  // namespace nuvra
