#include "tests/support/main_loop.h"

#include "common/glib_loop.h"

namespace nuvra::test {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    // Some conditions (a child's pipes, a page server's count) announce nothing on the main
    // context: look again often.
    return iterateUntil(done, bound, std::chrono::milliseconds(50));
}

void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

}  // namespace nuvra::test
