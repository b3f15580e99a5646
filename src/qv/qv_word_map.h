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
  friend class WordMap;
  Word() : serial_(0) {}  // a store entry not yet given its spelling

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
// open-addressing table of 8-byte slots (part of the hash and the word's
// place in the store): one probe of one array, then the word itself, as a
// rule. The words themselves live in chunks of a store that all handed-out
// pointers share, in creation order: no allocation per word, and a word
// outlives its map for as long as anyone holds it.
class WordMap {
public:
  WordMap();
  WordMap(const WordMap&) = delete;
  WordMap& operator=(const WordMap&) = delete;

  // The one word spelled `s`, made on first request.
  WordSPtr get(std::string_view s);
  bool exist(std::string_view s) const;
  size_t size() const { return count_; }
  // "<spelling> -> <address>" per word, in creation order. A debugging aid.
  void print(std::ostream& out) const;

private:
  static constexpr unsigned kChunkBits = 8;
  static constexpr size_t kChunkSize = size_t(1) << kChunkBits;

  // The words in creation order, in chunks that never move.
  struct Store {
    std::vector<std::unique_ptr<Word[]>> chunks;
  };
  struct Slot {
    uint32_t hash = 0;
    uint32_t place = 0;  // 1 + the word's index in the store; 0: free
  };

  static uint64_t hashOf(std::string_view s);
  Word& at(uint32_t index) const { return store_->chunks[index >> kChunkBits][index & (kChunkSize - 1)]; }
  // The slot spelled `s`, or the free slot where it belongs.
  size_t findSlot(std::string_view s, uint32_t hash) const;
  Word& append(std::string_view s);
  void grow();

  std::shared_ptr<Store> store_;
  std::vector<Slot> slots_;  // power-of-two size, at most three quarters full
  uint32_t count_ = 0;
};

}  // namespace qv
