// The page's phases on their own, as the browser moves them on: which reports count, and
// when a network end loses the page.

#include "browser/page_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace nuvra {
namespace {

// A page whose load has started and whose document has arrived.
PageState committed(const char* address, const PageState& before) {
    PageState page(address);
    page.follow(before);
    page.start(address);
    EXPECT_TRUE(page.commit());
    return page;
}

TEST(PageStateTest, ReadyStateIsOnlyTheDocumentsOwnThreeWords) {
    struct Case {
        const char* text;
        std::optional<ReadyState> state;
    };
    const Case cases[] = {
        {.text = "loading", .state = ReadyState::Loading},
        {.text = "interactive", .state = ReadyState::Interactive},
        {.text = "complete", .state = ReadyState::Complete},
        {.text = "", .state = std::nullopt},
        {.text = "Complete", .state = std::nullopt},
        {.text = "complete ", .state = std::nullopt},
        {.text = "uninitialized", .state = std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseReadyState(c.text), c.state) << c.text;
}

// The view holds the page before's document until ours commits, and that document can still
// report: only the first document to report after our commit speaks for our page.
TEST(PageStateTest, OnlyTheFirstDocumentAfterTheCommitReports) {
    PageState first = committed("http://a.test/", PageState::blank());
    first.report("a", true, ReadyState::Complete);
    ASSERT_EQ(first.readyState(), ReadyState::Complete);

    PageState second("http://b.test/");
    second.follow(first);
    second.start("http://b.test/");
    second.report("b", true, ReadyState::Complete);  // not committed yet
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(second.readyState(), ReadyState::Loading);

    second.report("a", false, ReadyState::Complete);  // late, from the page before
    EXPECT_EQ(second.readyState(), ReadyState::Loading);
    EXPECT_TRUE(second.html());
    second.report("b", true, ReadyState::Interactive);
    EXPECT_EQ(second.readyState(), ReadyState::Interactive);
    second.report("c", true, ReadyState::Complete);  // some other document
    EXPECT_EQ(second.readyState(), ReadyState::Interactive);
    second.finish();
    EXPECT_EQ(second.readyState(), ReadyState::Complete);

    // Its own next document replaces it, and the one before is retired in turn.
    ASSERT_TRUE(second.commit());
    second.report("b", true, ReadyState::Complete);
    EXPECT_EQ(second.readyState(), ReadyState::Loading);
    second.report("d", false, ReadyState::Interactive);
    EXPECT_FALSE(second.html());
}

TEST(PageStateTest, ANetworkEndSinceTheSendLosesOnlyAPendingPage) {
    struct Case {
        const char* name;
        bool started = false;
        bool committed = false;
        int ends;
        PageState::Phase phase;
    };
    const Case cases[] = {
        {.name = "sent, no end", .ends = 2, .phase = PageState::Phase::Sent},
        {.name = "sent, an end", .ends = 3, .phase = PageState::Phase::Lost},
        {.name = "started, an end", .started = true, .ends = 3, .phase = PageState::Phase::Lost},
        {.name = "arrived, an end",
         .started = true,
         .committed = true,
         .ends = 3,
         .phase = PageState::Phase::Committed},
    };
    for (const auto& c : cases) {
        PageState page("http://a.test/");
        page.setNetworkEndsAtSend(2);
        if (c.started) page.start("http://a.test/");
        if (c.committed) page.commit();
        page.noteNetworkEnds(c.ends);
        EXPECT_EQ(page.phase(), c.phase) << c.name;
        if (c.phase == PageState::Phase::Lost) {
            EXPECT_TRUE(page.lostToCrash()) << c.name;
            EXPECT_EQ(page.lostReason(), "The network process crashed") << c.name;
        }
    }
}

}  // namespace
}  // namespace nuvra
