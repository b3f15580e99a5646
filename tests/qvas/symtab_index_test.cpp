// The symbol table's lookup index: every symbol is found again by its name
// however many there are, names never mentioned are not, and growing the
// index leaves the iteration order (creation order of the names) alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_word_map.h"
#include "qvas_symbol.h"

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

}  // namespace
