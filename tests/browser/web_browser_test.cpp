#include <gtest/gtest.h>

#include "engine/failure.h"
#include "tests/browser/harness.h"

namespace nuvra::test {
namespace {

TEST(WebBrowserTest, ReadsALoadedPage) {
    Harness h;
    h.server.addPage("/p", "<html><body><p>hi@x.test</p></body></html>");
    auto doc = h.load(h.server.url("/p"));
    EXPECT_EQ(doc->url(), h.server.url("/p"));
    EXPECT_EQ(doc->bodyMarkup(), "<p>hi@x.test</p>");
}

}  // namespace
}  // namespace nuvra::test
