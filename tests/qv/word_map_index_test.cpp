// The word table past its first sizes: every spelling keeps its one word
// while the table grows, and spellings never asked for are not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv_word_map.h"

namespace {

using qv::WordMap;
using qv::WordSPtr;

TEST(WordMapIndexTest, ManySpellingsKeepTheirOneWordWhileTheTableGrows) {
  WordMap words;
  std::vector<WordSPtr> made;
  const int count = 20000;
  for (int i = 0; i < count; ++i) made.push_back(words.get("w" + std::to_string(i)));
  for (int i = 0; i < count; ++i) {
    const std::string s = "w" + std::to_string(i);
    EXPECT_EQ(words.get(s), made[i]) << s;
    EXPECT_TRUE(words.exist(s)) << s;
  }
  EXPECT_FALSE(words.exist("w" + std::to_string(count)));
  EXPECT_FALSE(words.exist(""));
  EXPECT_NE(words.get(""), words.get(" "));  // the empty spelling is a word too
  EXPECT_EQ(words.get("")->lexeme(), "");
}

}  // namespace
