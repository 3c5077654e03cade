#include "common/allocator.h"

#include <malloc.h>

namespace nuvra {

void mapLargeBlocks() {
    // glibc maps a large block at first, but once one is freed it raises its threshold to
    // that size and takes the next ones from the heap. Each frame of the page view brings
    // buffers of the view's size (1.9 MB each at 800 x 600) that live for one frame; from
    // the heap they leave holes that glibc keeps, tens of megabytes over the first hundred
    // pages. A threshold that is set stays where it is.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace nuvra
