// Interned words: one `Word` object per spelling, so names compare by identity.
//
//   WordMap words;
//   WordSPtr a = words.get(".text"), b = words.get(".text");   // a == b
//   std::map<WordSPtr, Section, WordLess> sections;             // creation order
//
// Every word carries a creation serial; tables keyed by words order them with
// `WordLess` so that iteration follows creation order and outputs are the same
// from run to run (pointer order would depend on the allocator).
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Word {
public:
  explicit Word(const std::string& lexeme);

  const std::string& lexeme() const { return lexeme_; }
  std::ostream& print(std::ostream& out) const { return out << lexeme_; }
  // Position of this word in the order of creation over the whole process.
  uint64_t serial() const { return serial_; }

private:
  std::string lexeme_;
  uint64_t serial_;
};

using WordSPtr = std::shared_ptr<Word>;

// Key ordering for maps and sets of words: creation order. A null pointer
// sorts before every word.
struct WordLess {
  bool operator()(const WordSPtr& a, const WordSPtr& b) const {
    if (!a || !b) return !a && b;
    return a->serial() < b->serial();
  }
};

// The lexer asks for every identifier it reads, so the words sit in a flat
// open-addressing table with their hashes: one probe of one array, then the
// word itself, as a rule.
class WordMap {
public:
  // The one word spelled `s`, made on first request.
  WordSPtr get(std::string_view s);
  bool exist(std::string_view s) const;
  // "<spelling> -> <address>" per word, in creation order. A debugging aid.
  void print(std::ostream& out) const;

private:
  struct Slot {
    size_t hash = 0;
    WordSPtr word;  // empty: free
  };
  static uint64_t hashOf(std::string_view s);
  // The slot spelled `s`, or the free slot where it belongs.
  size_t findSlot(std::string_view s, size_t hash) const;
  void grow();

  std::vector<Slot> slots_;  // power-of-two size, at most half full
  size_t count_ = 0;
};

}  // namespace qv
