#pragma once

// The default error report: every exception that escapes a handler of the window, or any other
// callback run by the event loop, is shown in a message box, and the event loop goes on.

#include <sigc++/connection.h>

#include "engine/host.h"

namespace nuvra {

// The connection is the caller's: disconnect it before box goes away.
sigc::connection installErrorReport(MessageBox& box);

}  // namespace nuvra
