#include "Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Allocator {

void keepLargeBuffers()
{
#if defined(__GLIBC__)
    // glibc maps every block above 128 KiB on its own until some large free happens to raise that threshold;
    // until then each entry's 2 MiB buffer is a fresh mapping whose every page the kernel faults in and zeroes
    // (a fifth of a stored conversion's time). Start where glibc's own adjustment ends: 32 MiB, and freed
    // memory kept up to twice that.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

} // namespace Allocator
