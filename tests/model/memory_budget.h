// The model test program's global operator new fails once, when armed: the
// first allocation past a budget, of any thread, throws std::bad_alloc, as
// a page of the model's memory does when the process has no memory left;
// later allocations succeed again.
//
//   { memory_budget::AllocationFailure failure(64 * 1024);  ...  }
#pragma once

#include <cstddef>

namespace memory_budget {

class AllocationFailure {
 public:
  explicit AllocationFailure(size_t budget);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;
};

}  // namespace memory_budget
