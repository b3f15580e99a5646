// Interning of spellings into shared `Word` objects.
#include "qv_word_map.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {
uint64_t nextWordSerial() {
  static uint64_t counter = 0;
  return ++counter;
}
}  // namespace

Word::Word(const std::string& lexeme) : lexeme_(lexeme), serial_(nextWordSerial()) {}

size_t WordMap::findSlot(const std::string& s, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].word && !(slots_[i].hash == hash && slots_[i].word->lexeme() == s)) i = (i + 1) & mask;
  return i;
}

void WordMap::grow() {
  std::vector<Slot> old(std::max<size_t>(256, slots_.size() * 2));
  old.swap(slots_);
  for (Slot& slot : old)
    if (slot.word) slots_[findSlot(slot.word->lexeme(), slot.hash)] = std::move(slot);
}

const WordSPtr WordMap::get(const std::string& s) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const size_t hash = std::hash<std::string>()(s);
  Slot& slot = slots_[findSlot(s, hash)];
  if (!slot.word) {
    slot.hash = hash;
    slot.word = std::make_shared<Word>(s);
    ++count_;
  }
  return slot.word;
}

bool WordMap::exist(const std::string& s) const {
  return !slots_.empty() && slots_[findSlot(s, std::hash<std::string>()(s))].word != nullptr;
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
