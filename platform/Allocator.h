#pragma once

namespace Allocator {

// Call once at the start of a program that streams entries through buffers of megabytes: freed buffers are
// then reused instead of mapped afresh for each entry.
void keepLargeBuffers();

} // namespace Allocator
