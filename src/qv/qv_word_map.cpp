// Interning of spellings into `Word` objects kept in a shared store.
#include "qv_word_map.h"

#include <algorithm>
#include <cstring>

#include "qv_assert.h"

namespace qv {

namespace {

uint64_t nextWordSerial() {
  static uint64_t counter = 0;
  return ++counter;
}
}  // namespace

Word::Word(const std::string& lexeme) : lexeme_(lexeme), serial_(nextWordSerial()) {}

// A multiply-and-xorshift hash over eight bytes at a time: names are short,
// and a general-purpose string hash costs more than the rest of the lookup.
uint64_t WordMap::hashOf(std::string_view s) {
  const uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * kMul;
  const char* p = s.data();
  size_t left = s.size();
  for (; left >= 8; left -= 8, p += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = ((h ^ chunk) * kMul);
    h ^= h >> 29;
  }
  if (left != 0) {
    uint64_t chunk = 0;
    for (size_t i = 0; i < left; ++i) chunk |= uint64_t(static_cast<uint8_t>(p[i])) << (8 * i);
    h = ((h ^ chunk) * kMul);
    h ^= h >> 29;
  }
  h *= kMul;
  return h ^ (h >> 32);
}

WordMap::WordMap() : store_(std::make_shared<Store>()) {}

size_t WordMap::findSlot(std::string_view s, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].place != 0 && !(slots_[i].hash == hash && std::string_view(at(slots_[i].place - 1).lexeme()) == s))
    i = (i + 1) & mask;
  return i;
}

void WordMap::grow() {
  std::vector<Slot> old(std::max<size_t>(256, slots_.size() * 2));
  old.swap(slots_);
  // The words are all different: each goes to the first free slot from its
  // hash, without reading its spelling.
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.place == 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].place != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

Word& WordMap::append(std::string_view s) {
  QV_ASSERT(count_ < UINT32_MAX, "too many words");
  if ((count_ & (kChunkSize - 1)) == 0) store_->chunks.emplace_back(new Word[kChunkSize]);
  Word& word = at(count_);
  word.lexeme_.assign(s.data(), s.size());
  word.serial_ = nextWordSerial();
  ++count_;
  return word;
}

WordSPtr WordMap::get(std::string_view s) {
  if (4 * (size_t(count_) + 1) > 3 * slots_.size()) grow();
  const uint32_t hash = static_cast<uint32_t>(hashOf(s));
  Slot& slot = slots_[findSlot(s, hash)];
  if (slot.place == 0) {
    append(s);
    slot.hash = hash;
    slot.place = count_;
  }
  // Shares the store's ownership: no count of its own per word.
  return WordSPtr(store_, &at(slot.place - 1));
}

bool WordMap::exist(std::string_view s) const {
  return !slots_.empty() && slots_[findSlot(s, static_cast<uint32_t>(hashOf(s)))].place != 0;
}

void WordMap::print(std::ostream& out) const {
  for (uint32_t i = 0; i < count_; ++i) {
    const Word& word = at(i);
    out << word.lexeme() << " -> " << static_cast<const void*>(&word) << '\n';
  }
}

}  // namespace qv
