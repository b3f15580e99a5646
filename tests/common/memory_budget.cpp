// The test program's global operator new with its one-shot failure
// (memory_budget.h).
#include "memory_budget.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gArmed{false};
std::atomic<bool> gLasting{false};
std::atomic<bool> gFailed{false};
std::atomic<size_t> gLeft{0};

// Takes `size` from the budget; false for an allocation that fails.
bool takeFromBudget(size_t size) {
  if (!gArmed.load()) return true;
  size_t left = gLeft.load();
  while (size <= left)
    if (gLeft.compare_exchange_weak(left, left - size)) return true;
  if (!gLasting.load() && !gArmed.exchange(false)) return true;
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

namespace memory_budget {

AllocationFailure::AllocationFailure(size_t budget, Duration duration) {
  gFailed = false;
  gLeft = budget;
  gLasting = duration == kLasting;
  gArmed = true;
}

AllocationFailure::~AllocationFailure() {
  gArmed = false;
  gLasting = false;
}

bool AllocationFailure::happened() const { return gFailed.load(); }

}  // namespace memory_budget
