// Allocator for small objects made and dropped in great numbers (tokens,
// expression nodes and their locations): blocks are cut from 64 KiB slabs,
// without the heap's header and rounding per object, and freed blocks are
// kept on a free list per block size and handed out again. Slabs are never
// returned to the heap. Single-threaded.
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
    State& state = pool();
    if (Block* block = state.head) {
      state.head = block->next;
      return block;
    }
    if (state.left < Size) {
      state.next = static_cast<char*>(::operator new(kSlab));
      state.left = kSlab;
    }
    void* block = state.next;
    state.next += Size;
    state.left -= Size;
    return block;
  }
  static void put(void* p) {
    State& state = pool();
    Block* block = static_cast<Block*>(p);
    block->next = state.head;
    state.head = block;
  }

private:
  static constexpr std::size_t kSlab = 64 * 1024;
  struct Block {
    Block* next;
  };
  struct State {
    Block* head;        // the free blocks
    char* next;         // the rest of the current slab
    std::size_t left;
  };
  static_assert(Size >= sizeof(Block) && Size % alignof(std::max_align_t) == 0, "block size");
  static_assert(Size <= kSlab, "block larger than a slab");
  // Plain data, so blocks freed during exit still find a valid list.
  static State& pool() {
    static State state = {nullptr, nullptr, 0};
    return state;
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
