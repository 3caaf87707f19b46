#include "platform/win/ProcessHeap.h"

#include <malloc.h>

namespace {

// Below it buffers come and go so often that mapping each anew would cost more time than the
// memory it gives back is worth.
constexpr int kLargeBlockBytes = 1 << 20;

} // namespace

bool ReturnLargeBlocksWhenFreed() {
    // A threshold set by hand is never raised again.
    return mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
}
