#pragma once

// The panes' share of a run, without the browser: what the engine asks of the URL list and
// the result list.

namespace nuvra::bench {

// Prints one JSON object: the wall time of a run's pane work over lists of 250, 500 and 999
// lines of 4096 characters (a few short lists with `tiny`). Needs GTK, and so a display.
// Returns 0, or 2 when the result list did not end as a run leaves it.
int paneBench(bool tiny);

}  // namespace nuvra::bench
