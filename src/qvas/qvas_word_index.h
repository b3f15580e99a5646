// Flat open-addressing maps keyed by interned words. Words are interned, so
// a key is the Word's address: one probe of one array as a rule, no string
// compares, no node per entry.
//
// WordIndex: from words to pointers, e.g. a set of words; the slots hold
// both, so a lookup reads no entry.
//
//   WordIndex<const qv::Word> seen;
//   seen.insert(word.get(), word.get());
//   const qv::Word* found = seen.find(word.get());   // null when absent
//
// WordPlaceIndex: from words to places in a store of their owner's (the
// symbols by name), in 8-byte slots: a tag of the word's hash and the place.
// A matching tag is confirmed by the word at that place, which the caller
// goes on to read anyway.
//
//   WordPlaceIndex index;
//   index.insert(word.get(), 0);
//   uint32_t at = index.find(word.get(), [&](uint32_t place) { return store[place].name(); });
//
// Never iterated: they have no order to offer, and need none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv_assert.h"
#include "qv_word_map.h"

namespace qvas {
namespace word_index {

// Fibonacci hashing of a word's address; the product's top bits are used:
// words are heap objects, so the low bits of an address carry little.
inline uint64_t hashOf(const qv::Word* name) {
  return uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull;
}

}  // namespace word_index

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

  // The slot of `name`, or the free slot where it belongs.
  size_t findSlot(const qv::Word* name) const {
    const size_t mask = mSlots.size() - 1;
    size_t i = static_cast<size_t>(word_index::hashOf(name) >> mShift);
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

class WordPlaceIndex {
public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The place of `name`, or kNone; `nameAt(place)` is the word at a place.
  template <class NameAt>
  uint32_t find(const qv::Word* name, NameAt nameAt) const {
    if (mSlots.empty() || name == nullptr) return kNone;
    const uint32_t tag = tagOf(name);
    const size_t mask = mSlots.size() - 1;
    for (size_t i = tag >> (32 - mBits); mSlots[i].place != 0; i = (i + 1) & mask)
      if (mSlots[i].tag == tag && nameAt(mSlots[i].place - 1) == name) return mSlots[i].place - 1;
    return kNone;
  }

  // Enters `place` (below kNone) for `name`, which must be absent.
  void insert(const qv::Word* name, uint32_t place) {
    QV_ASSERT(name != nullptr && place < kNone, "invalid word index entry");
    if (4 * (mCount + 1) > 3 * mSlots.size()) grow();
    enter(Slot{tagOf(name), place + 1});
    ++mCount;
  }

  size_t size() const { return mCount; }

private:
  struct Slot {
    uint32_t tag = 0;    // the top bits of the name's hash
    uint32_t place = 0;  // 1 + the place; 0: free
  };

  // The hash's top 32 bits. The slot to start from is the tag's top bits, so
  // growing needs no word.
  static uint32_t tagOf(const qv::Word* name) { return static_cast<uint32_t>(word_index::hashOf(name) >> 32); }

  void enter(const Slot& slot) {
    const size_t mask = mSlots.size() - 1;
    size_t i = slot.tag >> (32 - mBits);
    while (mSlots[i].place != 0) i = (i + 1) & mask;
    mSlots[i] = slot;
  }

  void grow() {
    QV_ASSERT(mBits < 32, "word index too large");
    std::vector<Slot> old(mSlots.empty() ? size_t(1) << kFirstBits : mSlots.size() * 2);
    old.swap(mSlots);
    mBits = old.empty() ? kFirstBits : mBits + 1;
    for (const Slot& slot : old)
      if (slot.place != 0) enter(slot);
  }

  static constexpr unsigned kFirstBits = 6;

  std::vector<Slot> mSlots;  // 2^mBits slots, at most three quarters full
  size_t mCount = 0;
  unsigned mBits = 0;
};

}  // namespace qvas
