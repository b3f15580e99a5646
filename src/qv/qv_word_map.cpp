// Interning of spellings into shared `Word` objects.
#include "qv_word_map.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

size_t WordMap::findSlot(std::string_view s, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].word && !(slots_[i].hash == hash && std::string_view(slots_[i].word->lexeme()) == s))
    i = (i + 1) & mask;
  return i;
}

void WordMap::grow() {
  std::vector<Slot> old(std::max<size_t>(256, slots_.size() * 2));
  old.swap(slots_);
  // The words are all different: each goes to the first free slot from its
  // hash, without reading its spelling.
  const size_t mask = slots_.size() - 1;
  for (Slot& slot : old) {
    if (!slot.word) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].word) i = (i + 1) & mask;
    slots_[i] = std::move(slot);
  }
}

WordSPtr WordMap::get(std::string_view s) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const size_t hash = hashOf(s);
  Slot& slot = slots_[findSlot(s, hash)];
  if (!slot.word) {
    slot.hash = hash;
    slot.word = std::make_shared<Word>(std::string(s));
    ++count_;
  }
  return slot.word;
}

bool WordMap::exist(std::string_view s) const {
  return !slots_.empty() && slots_[findSlot(s, hashOf(s))].word != nullptr;
}

void WordMap::print(std::ostream& out) const {
  std::vector<WordSPtr> words;
  words.reserve(count_);
  for (const Slot& slot : slots_)
    if (slot.word) words.push_back(slot.word);
  std::sort(words.begin(), words.end(), WordLess());
  for (const WordSPtr& word : words)
    out << word->lexeme() << " -> " << static_cast<const void*>(word.get()) << '\n';
}

}  // namespace qv
