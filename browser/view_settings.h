#pragma once

// How our web view is set up: what a page may do, and how its web process is kept.

#include <webkit/webkit.h>

#include "common/glib_ptr.h"

namespace nuvra {

// The settings a view is made with.
GPtr<WebKitSettings> makeViewSettings();

// Pages of different sites run one after another in one web process. The context always
// swaps processes unless told otherwise, and only a change of a live view's settings tells
// it: set on the settings before the view is made, it is ignored.
void keepOneWebProcessAcrossSites(WebKitSettings* settings);

}  // namespace nuvra
