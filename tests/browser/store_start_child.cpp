// The store check's starts, run by this program as children of the check (store_start.h).

#include <cstdlib>

#include "tests/browser/store_start.h"
#include "tests/support/display_main.h"

namespace nuvra::test {
namespace {

[[maybe_unused]] const bool registered = addChildRun(kStoreStartFlag, [](int argc, char** argv) {
    return argc == 3 ? storeStart(std::atoi(argv[2])) : 64;
});

}  // namespace
}  // namespace nuvra::test
