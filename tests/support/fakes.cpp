/*
 * Panel text is stored and logged before the line callback runs; the clock scales the time since
 * its construction.
 */
#include "tests/support/fakes.h"

namespace nuvra::test {

void Panels::setPanel(int index, std::string_view text) {
    panels.at(index) = text;
    if (log) log->add("panel" + std::to_string(index) + " " + std::string(text));
    // "#12" gives 12; std::stoi throws when no number follows.
    if (index == kLineNumberPanel && onLine) onLine(std::stoi(std::string(text.substr(1))));
}

FastClock::FastClock(double factor) : start_(std::chrono::steady_clock::now()), factor_(factor) {}

// With factor 10, two real seconds read as twenty.
Clock::TimePoint FastClock::now() const {
    return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        (std::chrono::steady_clock::now() - start_) * factor_);
}

}  // namespace nuvra::test
