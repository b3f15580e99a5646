// A flat open-addressing map from interned words to pointers: symbols by
// name, or a set of words. Words are interned, so a key is the Word's
// address: one probe of one array as a rule, no string compares and no
// reading of the entries, no node per entry.
//
//   WordIndex<Symbol> index;
//   index.insert(word.get(), symbol);
//   Symbol* found = index.find(word.get());   // null when absent
//
// Never iterated: it has no order to offer, and needs none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv_word_map.h"

namespace qvas {

template <class Entry>
class WordIndex {
public:
  // The entry of `name`, or null.
  Entry* find(const qv::Word* name) const {
    if (mSlots.empty() || name == nullptr) return nullptr;
    return mSlots[findSlot(name)].entry;
  }

  // Enters `entry` (not null) under `name` unless the name is present;
  // returns the entry that stays.
  Entry* insert(const qv::Word* name, Entry* entry) {
    if (4 * (mCount + 1) > 3 * mSlots.size()) grow();
    Slot& slot = mSlots[findSlot(name)];
    if (slot.name == nullptr) {
      slot = Slot{name, entry};
      ++mCount;
    }
    return slot.entry;
  }

  size_t size() const { return mCount; }

private:
  struct Slot {
    const qv::Word* name = nullptr;  // null: free
    Entry* entry = nullptr;
  };

  // The slot of `name`, or the free slot where it belongs. Fibonacci hashing
  // of the address (the product's top bits): words are heap nodes, so the low
  // bits of an address carry little.
  size_t findSlot(const qv::Word* name) const {
    const size_t mask = mSlots.size() - 1;
    size_t i = static_cast<size_t>((uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >> mShift);
    while (mSlots[i].name != nullptr && mSlots[i].name != name) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Slot> old(mSlots.empty() ? kFirstSize : mSlots.size() * 2);
    old.swap(mSlots);
    mShift = old.empty() ? 64 - kFirstBits : mShift - 1;
    for (const Slot& slot : old)
      if (slot.name != nullptr) mSlots[findSlot(slot.name)] = slot;
  }

  static constexpr unsigned kFirstBits = 6;
  static constexpr size_t kFirstSize = size_t(1) << kFirstBits;

  std::vector<Slot> mSlots;  // power-of-two size, at most three quarters full
  size_t mCount = 0;
  unsigned mShift = 64;  // 64 - log2(size of mSlots)
};

}  // namespace qvas
