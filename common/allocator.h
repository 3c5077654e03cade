#pragma once

// How this process's allocator deals with large blocks.

namespace nuvra {

// From now on, every block of 128 KiB or more gets a mapping of its own, given back to the
// system when it is freed. Call it before the first window is drawn.
void mapLargeBlocks();

}  // namespace nuvra
