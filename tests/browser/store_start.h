#pragma once

// The check that a start keeps nothing for the next one runs this program twice more, each
// time as one start of its own: with this flag and the start's number, main() runs that
// start instead of the tests.

namespace nuvra::test {

inline constexpr char kStoreStartFlag[] = "--store-start";

// Stores what a page can, and says on the page whether anything was there before. Returns
// the exit status: 0 when the start saw what it must.
int storeStart(int phase);

}  // namespace nuvra::test
