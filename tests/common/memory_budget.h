// A test program's global operator new that fails once, when armed: the
// first allocation past a budget, of any thread, throws std::bad_alloc, as
// one does when the process has no memory left; later allocations succeed
// again. A lasting failure fails every allocation past the budget while it
// lives, as a process whose memory stays used up. Linked into the model,
// debugger and plug-in tests.
//
//   { memory_budget::AllocationFailure failure(64 * 1024);  ...  failure.happened(); }
//   { memory_budget::AllocationFailure failure(0, memory_budget::kLasting);  ... }
#pragma once

#include <cstddef>

namespace memory_budget {

enum Duration { kOnce, kLasting };

class AllocationFailure {
 public:
  explicit AllocationFailure(size_t budget, Duration duration = kOnce);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;
  // Whether an allocation failed since the construction.
  bool happened() const;
};

}  // namespace memory_budget
