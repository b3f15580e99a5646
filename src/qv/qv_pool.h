// Allocator for small objects made and dropped in great numbers (tokens and
// their locations): freed blocks are kept on a free list per block size and
// handed out again, instead of going back to the heap. Single-threaded.
//
//   auto loc = std::allocate_shared<Location>(PoolAllocator<Location>(), where);
#pragma once

#include <cstddef>
#include <new>

namespace qv {

template <std::size_t Size>
class BlockPool {
public:
  static void* get() {
    if (Block* block = head()) {
      head() = block->next;
      return block;
    }
    return ::operator new(Size);
  }
  static void put(void* p) {
    Block* block = static_cast<Block*>(p);
    block->next = head();
    head() = block;
  }

private:
  struct Block {
    Block* next;
  };
  static_assert(Size >= sizeof(Block), "block too small");
  // A plain pointer, so blocks freed during exit still find a valid list.
  static Block*& head() {
    static Block* list = nullptr;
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
