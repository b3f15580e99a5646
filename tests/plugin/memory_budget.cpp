// The plug-in test program's global operator new, with a one-shot failure
// for the tests of memory running out (see plugin_test::AllocationFailure):
// once armed, the first allocation that takes the bytes asked for since
// arming past the budget throws std::bad_alloc, as a huge request does when
// the memory is gone; later allocations succeed again.
#include <atomic>
#include <cstdlib>
#include <new>

#include "plugin_test_support.h"

namespace {

std::atomic<bool> gArmed{false};
std::atomic<bool> gFailed{false};
std::atomic<size_t> gLeft{0};

bool takeFromBudget(size_t size) {
  if (!gArmed.load()) return true;
  size_t left = gLeft.load();
  if (size <= left) {
    gLeft -= size;
    return true;
  }
  gArmed = false;
  gFailed = true;
  return false;
}

}  // namespace

void* operator new(std::size_t size) {
  if (!takeFromBudget(size)) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace plugin_test {

AllocationFailure::AllocationFailure(size_t budget) {
  gFailed = false;
  gLeft = budget;
  gArmed = true;
}

AllocationFailure::~AllocationFailure() { gArmed = false; }

bool AllocationFailure::happened() const { return gFailed.load(); }

}  // namespace plugin_test
