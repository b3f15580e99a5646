// The symbol table's lookup index: every symbol is found again by its name
// however many there are, names never mentioned are not, and growing the
// index leaves the iteration order (creation order of the names) alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qv_word_map.h"
#include "qvas_symbol.h"
#include "qvas_word_index.h"

namespace {

using namespace qvas;

TEST(SymtabIndexTest, ThousandsOfSymbolsAreFoundAgainInNameOrder) {
  qv::WordMap words;
  Symtab symtab;
  const int count = 5000;  // enough to grow the index several times
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("sym_" + std::to_string(i));
  // Intern the names in reverse, mention them in order: iteration follows the
  // words, not the mentions.
  for (auto it = names.rbegin(); it != names.rend(); ++it) words.get(*it);
  std::vector<Symbol*> made;
  for (const std::string& name : names) made.push_back(symtab.getSymbol(words.get(name)));

  ASSERT_EQ(symtab.size(), size_t(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(symtab.getSymbol(words.get(names[i])), made[i]) << names[i];
    EXPECT_EQ(symtab.getExistingSymbol(words.get(names[i])), made[i]) << names[i];
  }
  EXPECT_EQ(symtab.size(), size_t(count));

  std::vector<std::string> order;
  for (const Symbol& s : symtab) order.push_back(s.strName());
  EXPECT_EQ(order, std::vector<std::string>(names.rbegin(), names.rend()));
}

TEST(SymtabIndexTest, UnknownAndNullNamesFindNothing) {
  qv::WordMap words;
  Symtab symtab;
  EXPECT_EQ(symtab.getExistingSymbol(words.get("none")), nullptr);  // empty index
  symtab.getSymbol(words.get("a"));
  EXPECT_EQ(symtab.getExistingSymbol(words.get("none")), nullptr);
  EXPECT_EQ(symtab.getExistingSymbol(qv::WordSPtr()), nullptr);
  EXPECT_EQ(symtab.size(), 1u);
}

// Two names whose hashes share their top bits get the same tag and start
// from the same slot: each must still find its own place, and a name never
// entered must not be taken for the other. The words are only compared,
// never read, so bare addresses stand for them here.
TEST(SymtabIndexTest, EqualTagsAreConfirmedByTheWordAtThePlace) {
  if (sizeof(uintptr_t) < 8) GTEST_SKIP() << "the addresses below need 64 bits";
  // The inverse of the hash's multiplier modulo 2^64: names that far apart
  // have hash products one apart, so the same top bits.
  const uint64_t multiplier = 0x9E3779B97F4A7C15ull;
  uint64_t inverse = multiplier;
  for (int i = 0; i < 5; ++i) inverse *= 2 - multiplier * inverse;
  ASSERT_EQ(multiplier * inverse, 1u);

  auto word = [](uint64_t address) { return reinterpret_cast<const qv::Word*>(static_cast<uintptr_t>(address)); };
  const std::vector<const qv::Word*> store = {word(0x10000), word(0x10000 + inverse), word(0x10000 + 2 * inverse)};
  auto nameAt = [&](uint32_t place) { return store.at(place); };

  WordPlaceIndex index;
  index.insert(store[0], 0);
  EXPECT_EQ(index.find(store[1], nameAt), WordPlaceIndex::kNone);
  index.insert(store[1], 1);
  EXPECT_EQ(index.find(store[0], nameAt), 0u);
  EXPECT_EQ(index.find(store[1], nameAt), 1u);
  EXPECT_EQ(index.find(store[2], nameAt), WordPlaceIndex::kNone);
  EXPECT_EQ(index.find(nullptr, nameAt), WordPlaceIndex::kNone);
  EXPECT_EQ(index.size(), 2u);
}

}  // namespace
