// Allocator for small objects made and dropped in great numbers (tokens,
// expression nodes and their locations): freed blocks are kept on a free
// list per block size and handed out again, instead of going back to the
// heap. The lists are bounded: a burst of frees (the nodes of a whole unit's
// trees, say) goes back to the heap, where other allocations can reuse it.
// Single-threaded.
//
//   auto loc = std::allocate_shared<Location>(PoolAllocator<Location>(), where);
#pragma once

#include <cstddef>
#include <new>

namespace qv {

template <std::size_t Size>
class BlockPool {
public:
  // Free blocks kept for reuse at most, per block size.
  static constexpr std::size_t kMaxFree = 4096;

  static void* get() {
    List& list = freeList();
    if (Block* block = list.head) {
      list.head = block->next;
      --list.count;
      return block;
    }
    return ::operator new(Size);
  }
  static void put(void* p) {
    List& list = freeList();
    if (list.count >= kMaxFree) {
      ::operator delete(p);
      return;
    }
    Block* block = static_cast<Block*>(p);
    block->next = list.head;
    list.head = block;
    ++list.count;
  }

private:
  struct Block {
    Block* next;
  };
  struct List {
    Block* head;
    std::size_t count;
  };
  static_assert(Size >= sizeof(Block), "block too small");
  // Plain data, so blocks freed during exit still find a valid list.
  static List& freeList() {
    static List list = {nullptr, 0};
    return list;
  }
};

template <class T>
class PoolAllocator {
public:
  using value_type = T;

  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t)) return static_cast<T*>(Pool::get());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t)) return Pool::put(p);
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const PoolAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const PoolAllocator<U>&) const { return false; }

private:
  // Sizes rounded up to 16 bytes share a list.
  using Pool = BlockPool<(sizeof(T) + 15) / 16 * 16>;
};

}  // namespace qv
