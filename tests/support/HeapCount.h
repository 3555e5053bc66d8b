// The heap in use while a test counts it: every allocation through operator
// new (replaced in the test binary), by the size the allocator gives it, and
// its peak. Not under AddressSanitizer, whose own operator new checks every
// new against its delete in the whole test binary: there Counted() is false.
#pragma once

namespace yol::test {

// True where the heap is counted.
bool HeapCounted();
// Counts from zero (the blocks that exist now are not counted when freed).
void StartHeapCount();
// Stops counting; the peak of the bytes counted since the start.
double StopHeapCount();

}  // namespace yol::test
