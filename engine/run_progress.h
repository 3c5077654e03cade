#pragma once

// The line of progress a run shows beside its status panels: where it is, and how long the
// rest will take at the pace of the lines done so far.

#include <chrono>
#include <string>

namespace nuvra {

// The estimate needs two lines done: the first one alone is often slower, since it also
// starts the browser's processes.
inline constexpr int kLinesBeforeEstimate = 2;

// "Line 340 of 999 · about 8 min left" for the line at index (0-based) of lines, the run
// having spent elapsed on the lines before it.
std::string progressLine(int index, int lines, std::chrono::milliseconds elapsed);

}  // namespace nuvra
