// The finder's work on hostile markup, counted rather than timed: the bytes that its looks
// back and ahead cover, per byte of markup, must not grow with the markup's size. This
// program links an engine built to count (NUVRA_METER_WORK).

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "finder/extractors.h"
#include "finder/work_meter.h"
#include "tests/support/hostile_shapes.h"

namespace nuvra {
namespace {

double workPerByte(const std::string& markup) {
    work::bytes = 0;
    (void)findAddress(markup);
    return static_cast<double>(work::bytes) / static_cast<double>(markup.size());
}

// A constant a little above the most any rule looks at per byte of its own hostile shape:
// each look is bounded by what an address can hold, and looks of different candidates share
// few bytes.
constexpr double kMostPerByte = 10;

TEST(WorkPerByte, StaysFlatOnEveryHostileShape) {
    for (const test::HostileShape& shape : test::hostileShapes()) {
        const double small = workPerByte(shape.make(64 * 1024));
        const double large = workPerByte(shape.make(4 * 1024 * 1024));
        EXPECT_LE(large, kMostPerByte) << shape.name;
        // Growth at all would be the start of a quadratic curve: only the head and end of a
        // shape, spread over more bytes, may tell the sizes apart.
        EXPECT_LE(large, small * 1.05 + 0.01) << shape.name << ": " << small << " at 64 KB";
        RecordProperty(shape.name, std::to_string(large));
    }
}

// The count itself: "a@" repeated is looked at twice per byte, once back from each "@" and
// once by the pattern.
TEST(WorkPerByte, CountsTheLooks) {
    EXPECT_GT(workPerByte(test::HostileShape{.name = "", .head = "", .unit = "a@"}.make(65536)),
              1.5);
}

}  // namespace
}  // namespace nuvra
