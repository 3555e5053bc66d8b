/*
 * Replaces the global operator new and delete so that, while counting is on, each allocation adds
 * the block's usable size to a live total and raises a recorded peak. Each free takes the same
 * size back off. StartHeapCount zeroes both totals and then turns counting on; StopHeapCount turns
 * it off and returns the peak. Under AddressSanitizer only stubs are built, which report no
 * counting.
 */
#include "tests/support/HeapCount.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<bool> gCounting{false};
std::atomic<long long> gLive{0}, gPeak{0};

void* Counted(std::size_t size) {
  // A request for zero bytes asks malloc for one, so that a null result always means the
  // allocation failed.
  void* p = std::malloc(size ? size : 1);
  if (p && gCounting.load(std::memory_order_relaxed)) {
    // The allocator's usable size is counted, not the size asked for, so the total can run above
    // the sum of the requests.
    const long long now = gLive += static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    // On failure, compare_exchange_weak reloads peak. The loop ends once this thread stores its
    // total or another thread has stored a larger one.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void Uncounted(void* p) {
  if (p && gCounting.load(std::memory_order_relaxed))
    gLive -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }

namespace yol::test {
bool HeapCounted() { return true; }
void StartHeapCount() {
  // The totals are zeroed before counting is enabled, so no counted allocation adds to a stale
  // total.
  gLive = 0;
  gPeak = 0;
  gCounting = true;
}
double StopHeapCount() {
  gCounting = false;
  return static_cast<double>(gPeak.load());
}
}  // namespace yol::test
#else
namespace yol::test {
bool HeapCounted() { return false; }
void StartHeapCount() {}
double StopHeapCount() { return 0; }
}  // namespace yol::test
#endif
