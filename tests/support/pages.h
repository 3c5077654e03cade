#pragma once

// The fixture pages of the tests, the benchmarks and the soak, each made here once: ordinary
// pages, and hostile ones (a body that never ends, dialogs in a loop, a download, a large
// page, a page that takes memory, ...). Where callers want another size or address, it is a
// parameter.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/fixture_server.h"

namespace nuvra::test {

// A whole HTML document around the markup of a body.
std::string page(std::string_view body);

// A page of the usual kind: some markup, a style block, a small script and the address
// shop<n>@example.test.
std::string shopPage(int n);

// The page that follows a hostile one: its address must still be harvested.
inline constexpr char kCanaryPath[] = "/canary";
inline constexpr char kCanaryAddress[] = "canary@fixture.test";
std::string canaryPage();

// Answers nothing, holding the connection for at most `bound`.
Route held(std::chrono::milliseconds bound);
// A body that never ends: the paragraph (enough to be shown), then nothing for 120 s.
Route endlessBody(std::string paragraph);
// 30 rounds of alert, confirm and prompt before the address.
std::string dialogsPage(std::string_view address);
// A page offered as a download (an attachment), the address in it.
Route attachment(std::string_view address);
// A 302 to `location`.
Route redirectTo(std::string location);
// A page that hands addresses to other programs (apt:, mailto:) while it loads, and again
// once the run has moved on to the next line; the address stays on it.
std::string leavesForOtherProgramsPage(std::string_view address);

// Rows of a table, the address in the last one: 250,000 rows make some 18 MB. Hidden, the
// read is what is tested; visible, also their layout.
std::string rowsPage(int rows, bool hidden, std::string_view address);
// Visible rows as catalogues and archives lay them out, each a <div> with a link and a short
// text, the address after them: 250,000 rows make some 18 MB.
std::string divRowsPage(int rows, std::string_view address);
// Hidden rows of richer markup up to about `bytes`, rows@example.test after them.
std::string sizedRowsPage(std::size_t bytes);
// A list of `items` rows before the address (20,000 make about 2 MB).
std::string listPage(int items, std::string_view address);
// A body of one run of text, text@example.test at its end.
std::string textPage(std::size_t bytes);
// Some 300 MB of text in 300 KB of gzip, bomb@gzip.test at its end. Made once, on first use.
const std::string& gzipBomb();

// Takes memory in steps of 64 MB every 20 ms up to `megabytes`, each one written so that it
// is resident. With `holds`, a held script (at /hang) keeps the page loading meanwhile. Once
// it has it all, it shows `doneAddress` when one is given: an address the run must not find.
std::string steppingHogPage(int megabytes, bool holds, std::string_view doneAddress = {});
// Takes memory a megabyte at a time in one loop that never yields: WebKit's own check of its
// cap runs on the thread this holds. Then shows `doneAddress`, when one is given.
std::string loopingHogPage(int megabytes, std::string_view doneAddress = {});

// The length of the query /long-url gives its own address.
inline constexpr std::size_t kLongQuery = 300000;

// The hostile pages of the browser tests, the canary among them.
void addHostilePages(FixtureServer& s);

}  // namespace nuvra::test
