// Interned words: identity per spelling, creation order, lifetime.
#include "qv_word_map.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(WordMapTest, SameSpellingGivesSameWord) {
  WordMap map;
  WordSPtr a = map.get("loop");
  WordSPtr b = map.get("loop");
  WordSPtr c = map.get("Loop");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->lexeme(), "loop");
  std::ostringstream out;
  c->print(out);
  EXPECT_EQ(out.str(), "Loop");
}

// The lexer looks words up as views into its source buffer, with the rest
// of the line right behind them.
TEST(WordMapTest, ViewsFindTheWordOfTheirSpellingOnly) {
  WordMap map;
  const std::string line = "loop_counter_17: .long loop";
  WordSPtr label = map.get(std::string_view(line).substr(0, 15));
  EXPECT_EQ(label->lexeme(), "loop_counter_17");
  EXPECT_EQ(map.get("loop_counter_17"), label);
  EXPECT_EQ(map.get(std::string_view(line).substr(23)), map.get("loop"));
  EXPECT_FALSE(map.exist(std::string_view(line).substr(0, 14)));
  EXPECT_NE(map.get(std::string_view(line).substr(0, 8)), label);  // a prefix is another word
}

TEST(WordMapTest, ExistDoesNotAdd) {
  WordMap map;
  EXPECT_FALSE(map.exist("x"));
  EXPECT_FALSE(map.exist("x"));
  std::ostringstream empty;
  map.print(empty);
  EXPECT_EQ(empty.str(), "");
  map.get("x");
  EXPECT_TRUE(map.exist("x"));
}

TEST(WordMapTest, WordOutlivesItsMap) {
  WordSPtr kept;
  {
    WordMap map;
    kept = map.get(".data");
  }
  EXPECT_EQ(kept->lexeme(), ".data");
}

// Words live in chunks of a store that every handed-out word shares: words
// of the first and of a later chunk outlive the map together.
TEST(WordMapTest, WordsOfEveryChunkOutliveTheirMap) {
  std::vector<WordSPtr> kept;
  {
    WordMap map;
    for (int i = 0; i < 1000; ++i) {
      WordSPtr word = map.get("spelling_long_enough_for_the_heap_" + std::to_string(i));
      if (i % 300 == 0) kept.push_back(word);
    }
    EXPECT_EQ(map.size(), 1000u);
  }
  ASSERT_EQ(kept.size(), 4u);
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i]->lexeme(), "spelling_long_enough_for_the_heap_" + std::to_string(300 * i));
  EXPECT_LT(kept[0]->serial(), kept[3]->serial());
}

TEST(WordMapTest, WordLessOrdersByCreation) {
  WordMap map;
  // Spelling order and creation order differ on purpose.
  WordSPtr z = map.get("zeta");
  WordSPtr a = map.get("alpha");
  WordSPtr m = map.get("mu");
  EXPECT_LT(z->serial(), a->serial());
  EXPECT_LT(a->serial(), m->serial());

  std::map<WordSPtr, int, WordLess> table;
  table[m] = 3;
  table[z] = 1;
  table[a] = 2;
  table[map.get("zeta")] = 10;  // same key
  std::string order;
  for (const auto& entry : table) order += entry.first->lexeme() + " ";
  EXPECT_EQ(order, "zeta alpha mu ");
  EXPECT_EQ(table[z], 10);

  WordLess less;
  EXPECT_TRUE(less(nullptr, z));
  EXPECT_FALSE(less(z, nullptr));
  EXPECT_FALSE(less(nullptr, nullptr));
}

TEST(WordMapTest, PrintListsEveryWordInCreationOrder) {
  WordMap map;
  WordSPtr b = map.get("b");
  WordSPtr a = map.get("a");
  std::ostringstream expected;
  expected << "b -> " << static_cast<const void*>(b.get()) << "\n"
           << "a -> " << static_cast<const void*>(a.get()) << "\n";
  std::ostringstream out;
  map.print(out);
  EXPECT_EQ(out.str(), expected.str());
}

}  // namespace
}  // namespace qv
