// Wildcard patterns: compiled elements, matches, and agreement with the
// plain backtracking search on many small patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "qvld_pattern.h"
#include "script_harness.h"

namespace {

using qvld::Pattern;

struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(ScriptPattern, Matches) {
  // The set rows fix where a set ends. A ']' right after '[' is a member if another one closes the
  // set, so "[]a]" takes ']' or 'a', while "[]" takes nothing. The last ']' before the next '['
  // closes: "[ab]c]" is one set that also holds ']', but "[ab]x[c]" is two. A '[' that is never
  // closed stands for itself.
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"*.o", "main.o", true},
      {"*.o", ".o", true},
      {"*.o", "main.obj", false},
      {".text*", ".text", true},
      {".text*", ".text.startup", true},
      {"*.text.*", ".text", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[abc]x", "bx", true},
      {"[!abc]x", "dx", true},
      {"[!abc]x", "ax", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[z-a]", "z", false},
      {"[z-a]", "a", false},
      {"[!]", "q", true},
      {"[!]", "", false},
      {"[]", "", false},
      {"[]", "]", false},
      {"[]a]", "]", true},
      {"[]a]", "a", true},
      {"[ab]c]", "c", true},
      {"[ab]c]", "]", true},
      {"[ab]c]", "bc]", false},
      {"[ab]x[c]", "axc", true},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"a[b", "a[b", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"ab\\", "ab", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abbc", true},
      {"a*b*c", "acb", false},
      {"*.TEXT", ".text", false},
      {"**a", "ba", true},
      {"*a", "", false},
      {"\xC0-", "\xC0-", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Pattern(c.pattern).match(c.text), c.match) << c.pattern << " ~ " << c.text;
}

// A range is counted in int: one ending at 0x7F stops there, and one that
// would cross to 0x80 adds nothing.
TEST(ScriptPattern, RangesAtTheTopOfSignedBytes) {
  Pattern upTo7F("[x-\x7F]");
  EXPECT_TRUE(upTo7F.match("z"));
  EXPECT_TRUE(upTo7F.match("\x7F"));
  EXPECT_FALSE(upTo7F.match("\x80"));
  EXPECT_FALSE(upTo7F.match("a"));
  // As signed bytes the ends are 127 and -128, so the range runs backwards and is empty, like
  // "[z-a]".
  Pattern crossing("[\x7F-\x80]");
  EXPECT_FALSE(crossing.match("\x7F"));
  EXPECT_FALSE(crossing.match("\x80"));
  Pattern high("[\x80-\xFF]");
  EXPECT_TRUE(high.match("\x90"));
  EXPECT_FALSE(high.match("a"));
}

TEST(ScriptPattern, Print) {
  qvld_test::CoutCapture capture;
  Pattern("[!a-c]x*").print();
  Pattern("**a?").print();
  const std::string stars = "*********************************************************\n";
  const std::string head = stars + "*******************  Pattern  object  *******************\n" + stars;
  // The listing shows the compiled form: a-c is spelled out as abc, and "**" has become a single
  // Asterisk.
  EXPECT_EQ(capture.text(), head + "WildcardSymbolSet: [!abc]\nSymbolSequence: x\nAsterisk: *\n" + stars + head +
                                "Asterisk: *\nSymbolSequence: a\nQuestion: ?\n" + stars);
}

TEST(ScriptPattern, SlowPatternsAnswerAtOnce) {
  // There are about 10^15 ways to place nine 'a's among 200, so a search that tries them all would
  // never finish here.
  EXPECT_FALSE(Pattern("*a*a*a*a*a*a*a*a*a*b").match(std::string(200, 'a')));
  EXPECT_TRUE(Pattern("*a*a*a*a*a*a*a*a*a*b").match(std::string(200, 'a') + "b"));
  // One element per '?' makes 100000 steps, which would also strain a search that recurses once
  // per element.
  const std::string many(100000, '?');
  EXPECT_TRUE(Pattern(many).match(std::string(100000, 'x')));
  EXPECT_FALSE(Pattern(many).match(std::string(99999, 'x')));
  std::string stars;
  for (int i = 0; i < 5000; ++i) stars += "*a";
  EXPECT_FALSE(Pattern(stars + "b").match(std::string(5000, 'a')));
}

// The search as plainly written, over the raw pattern: a '*' takes
// everything first and gives back one character at a time.
bool naive(const std::string& pat, size_t pi, const std::string& s, size_t si) {
  if (pi == pat.size()) return si == s.size();
  const char c = pat[pi];
  if (c == '*') {
    // k is how many characters the '*' takes. The test lowers it before the body runs, so "ab"
    // from si 0 tries 2, 1 and 0.
    for (size_t k = s.size() - si + 1; k-- > 0;)
      if (naive(pat, pi + 1, s, si + k)) return true;
    return false;
  }
  // This must come after the '*' case, because a '*' can still match when no text is left.
  if (si == s.size()) return false;
  if (c == '?') return naive(pat, pi + 1, s, si + 1);
  return c == s[si] && naive(pat, pi + 1, s, si + 1);
}

TEST(ScriptPattern, AgreesWithBacktrackingOnRandomPatterns) {
  EXPECT_TRUE(Pattern("b*").match_("ab", 1, 0));
  // Position 3 lies past the end of both the text and the pattern, and has to give false.
  EXPECT_FALSE(Pattern("b*").match_("ab", 3, 0));
  std::mt19937 rng(12345);
  // naive() knows no sets or escapes, so patterns are drawn only from characters both searches
  // read alike.
  const char alphabet[] = "ab*?";
  for (int i = 0; i < 20000; ++i) {
    std::string pat, text;
    // Lengths stay between 0 and 6, which covers empty patterns and keeps the exponential search
    // cheap.
    for (int n = rng() % 7; n > 0; --n) pat += alphabet[rng() % 4];
    for (int n = rng() % 7; n > 0; --n) text += "ab"[rng() % 2];
    EXPECT_EQ(Pattern(pat).match(text), naive(pat, 0, text, 0)) << pat << " ~ " << text;
  }
}

}  // namespace
