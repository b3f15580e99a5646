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

const WordSPtr WordMap::get(const std::string& s) {
  auto it = word_.find(s);
  if (it != word_.end()) return it->second;
  WordSPtr word = std::make_shared<Word>(s);
  word_.emplace(s, word);
  return word;
}

bool WordMap::exist(const std::string& s) const { return word_.count(s) != 0; }

void WordMap::print(std::ostream& out) const {
  std::vector<WordSPtr> words;
  words.reserve(word_.size());
  for (const auto& entry : word_) words.push_back(entry.second);
  std::sort(words.begin(), words.end(), WordLess());
  for (const WordSPtr& word : words)
    out << word->lexeme() << " -> " << static_cast<const void*>(word.get()) << '\n';
}

}  // namespace qv
