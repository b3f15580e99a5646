// Script lexer: operators, numbers with scales, words and keywords, strings,
// comments, raw runs, end markers and warnings.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qvld_lexer.h"
#include "qvld_terminator.h"
#include "qvld_token.h"
#include "qvld_type.h"

namespace {

using qvld::Lexer;
using qvld::Token;

// "<tag>:<printed text>" per token up to the end of data, the end markers
// included.
std::string tokens(const std::string& text) {
  // The lexer is handed the address of words, so the map is declared first and outlives it. The
  // true turns its warnings on.
  qv::WordMap words;
  Lexer lexer(&words, true);
  lexer.openDataStream("t.ld", text);
  std::string out;
  // The cap turns a lexer that never reaches the end of data into a failed comparison instead of a
  // hang.
  for (int i = 0; i < 1000; ++i) {
    auto token = lexer.scan("");
    if (!out.empty()) out += ' ';
    out += std::to_string(token->tag()) + ":" + token->asString();
    // The test stands after the append, so the end-of-data token is part of the result, as body()
    // requires.
    if (token->tag() == Token::TAG_EOD) break;
  }
  return out;
}

// The tokens of `text` without the trailing end-of-file and end-of-data ones.
std::string body(const std::string& text) {
  std::string all = tokens(text);
  // The leading blank is the separator written by tokens(), so `text` must yield at least one
  // token; an input of comments alone would fail the check below.
  const std::string tail = " 257:<END OF FILE> 256:<END OF DATA>";
  EXPECT_EQ(all.size() > tail.size() ? all.substr(all.size() - tail.size()) : all, tail) << text;
  return all.size() > tail.size() ? all.substr(0, all.size() - tail.size()) : "";
}

struct Case {
  const char* text;
  const char* tokens;
};

// The longest operator wins: "<<=" is one token 276, not 269 and 61. A blank splits, so "< <"
// gives 60 twice. Single characters use their own character code as tag, such as 33 for "!".
TEST(ScriptLexer, Operators) {
  const Case cases[] = {
      {"/=", "275:/="},      {"*=", "274:*="},      {"<<=", "276:<<="},   {"<<", "269:<<"},
      {"<=", "265:<="},      {">>=", "277:>>="},    {">>", "270:>>"},     {">=", "264:>="},
      {"!=", "268:!="},      {"!", "33:!"},         {"&&", "266:&&"},     {"&=", "278:&="},
      {"&", "38:&"},         {"||", "267:||"},      {"|=", "279:|="},     {"|", "124:|"},
      {"==", "263:=="},      {"=", "61:="},         {"+=", "272:+="},     {"-=", "273:-="},
      {"< <", "60:< 60:<"},  {"{}();:,?", "123:{ 125:} 40:( 41:) 59:; 58:: 44:, 63:?"},
      {"a/b", "259:a 47:/ 259:b"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.tokens) << c.text;
}

// K and M multiply by 1024 and 1024 * 1024 and end the number, so "4KB" is 4096 / 1024 = 4 only if
// the suffix is ignored.
TEST(ScriptLexer, Numbers) {
  const Case cases[] = {
      {"LENGTH = 4K\nx", "320:LENGTH 61:= 261:4096 259:x"},
      {"4KB", "261:4 259:B"},
      {"2M", "261:2097152"},
      {"0x1k", "261:0x400"},
      {"0x10K", "261:0x4000"},
      {"1m;", "261:1048576 59:;"},
      {"010", "261:010"},
      {"0b101", "261:0b0000000000000000000000000000000000000000000000000000000000000101"},
      {"08", "261:0 261:8"},
      {"0", "261:0"},
      {"0x", "261:0x0"},
      {"0xg", "261:0x0 259:g"},
      {"0XfF", "261:0xff"},
      {"9abc", "261:9 259:abc"},
      {"18446744073709551617", "261:1"},  // wraps without a check
      {"0xffffffffffffffff", "261:0xffffffffffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.tokens) << c.text;
}

// Keywords match in exact case, and other words get 259. "AT>" is one token only when written
// without a blank. A comment parts two words as a blank does. The byte 0xE9 comes back with its
// signed value as tag: 233 - 256 = -23.
TEST(ScriptLexer, WordsAndKeywords) {
  const Case cases[] = {
      {".", "260:."},
      {".text ..x _start", "259:.text 259:..x 259:_start"},
      {"keep KEEP sections", "259:keep 259:KEEP 259:sections"},
      {"SECTIONS MEMORY PHDRS", "293:SECTIONS 294:MEMORY 295:PHDRS"},
      {"AT>ram", "308:AT> 259:ram"},
      {"AT >ram", "307:AT 62:> 259:ram"},
      {"ALIGN ORIGIN LENGTH ASSERT", "317:ALIGN 325:ORIGIN 320:LENGTH 288:ASSERT"},
      {"org len", "259:org 259:len"},
      {"a/* a */b", "259:a 259:b"},
      {"a/**/b", "259:a 259:b"},
      {"a // c\nb", "259:a 259:b"},
      {"/* 1 */ /* 2 */ // 3\n/*4*/x", "259:x"},
      {"\"a b*c\"", "259:a b*c"},
      {"\"\"", "259:"},
      {"\xE9", "-23:\xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.text), c.tokens) << c.text;
}

// Comments are skipped in a loop: a long run of them costs no stack.
TEST(ScriptLexer, LongRunOfComments) {
  // Comments yield no tokens, so 100000 of them do not touch the cap of 1000 in tokens().
  std::string text;
  for (int i = 0; i < 100000; ++i) text += i % 2 ? "/**/" : "// c\n";
  EXPECT_EQ(body(text + "x"), "259:x");
}

TEST(ScriptLexer, KeywordTableHasAllEntries) {
  int count = 0;
  // Tags below 256 are left out, being single characters. Each text found must lead back to its
  // own tag, so two keywords cannot share a spelling.
  for (int tag = 256; tag < 400; ++tag) {
    const char* text = qvld::keywordText(tag);
    if (text == nullptr) continue;
    ++count;
    EXPECT_EQ(qvld::keywordTag(text), tag) << text;
  }
  // A keyword added to the table or dropped from it must change this number too.
  EXPECT_EQ(count, 46);
  EXPECT_EQ(qvld::keywordTag("sections"), 0);
}

TEST(ScriptLexer, StringTokenKeepsItsView) {
  qv::WordMap words;
  Lexer lexer(&words, true);
  lexer.openDataStream("t.ld", "\"x y\" x");
  // Strings and plain words share tag 259 and the type IdToken, which makes the unchecked cast
  // valid; only stringView() tells them apart.
  auto quoted = std::static_pointer_cast<qvld::IdToken>(lexer.scan(""));
  auto plain = std::static_pointer_cast<qvld::IdToken>(lexer.scan(""));
  EXPECT_TRUE(quoted->stringView());
  EXPECT_FALSE(plain->stringView());
  // The token's word is the entry of the map given to the lexer, stored without the quotes.
  EXPECT_EQ(quoted->word(), words.get("x y"));
  EXPECT_EQ(plain->word(), words.get("x"));
}

TEST(ScriptLexer, Positions) {
  qv::WordMap words;
  Lexer lexer(&words, true);
  lexer.openDataStream("pos.ld", "a\n  /* c\n */ b");
  EXPECT_EQ(lexer.scan("")->location()->asString(), "pos.ld:1:1: ");
  EXPECT_EQ(lexer.scan("")->location()->asString(), "pos.ld:3:5: ");
  EXPECT_EQ(lexer.scan("")->location()->asString(), "pos.ld:3:6: ");
}

TEST(ScriptLexer, EndOfFileInCommentAndString) {
  const Case cases[] = {
      {"a /* open", "259:a 257:<END OF FILE> 256:<END OF DATA>"},
      {"/*/", "257:<END OF FILE> 256:<END OF DATA>"},
      {"\"open\nx", "259:open\nx 257:<END OF FILE> 256:<END OF DATA>"},
  };
  const char* warnings[] = {
      "t.ld:1: warning: end of file in multiline comment; '*/' inserted.\n",
      "t.ld:1: warning: end of file in multiline comment; '*/' inserted.\n",
      "t.ld:2: warning: end of file in string; '\"' inserted.\n",
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Started and ended once per case, so that each warning is compared alone and in full.
    testing::internal::CaptureStderr();
    EXPECT_EQ(tokens(cases[i].text), cases[i].tokens);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warnings[i]);
  }
}

TEST(ScriptLexer, NoWarningsWhenOff) {
  qv::WordMap words;
  Lexer lexer(&words, false);
  lexer.openDataStream("t.ld", "/* open");
  testing::internal::CaptureStderr();
  // The open comment still ends at the end of file; only the message is dropped.
  EXPECT_EQ(lexer.scan("")->tag(), Token::TAG_EOF);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ScriptLexer, RawCharacterRuns) {
  const Case cases[] = {
      {" rw x)", "rw x"},
      {"/*c*/rx)", "rx"},
      {"r/*c*/x)", "r x"},
      {"a//c\n)", "a\n"},  // the line end stays in the run
      {"a/b:", "a/b"},
      {")", ""},
  };
  for (const Case& c : cases) {
    qv::WordMap words;
    Lexer lexer(&words, true);
    lexer.openDataStream("t.ld", c.text);
    auto run = lexer.scan("):}");
    ASSERT_EQ(run->tag(), Token::TAG_CHARSEQ) << c.text;
    EXPECT_EQ(std::static_pointer_cast<qvld::CharSequenceToken>(run)->charSeq(), c.tokens) << c.text;
    // The end character stays in the input for the next scan. Had the run swallowed it, the next
    // tag would be 257, which as a char is 1 and not in the set.
    EXPECT_NE(std::string("):}").find(static_cast<char>(lexer.scan("")->tag())), std::string::npos) << c.text;
  }
}

TEST(ScriptLexer, SourcesStackAndUnreadableFile) {
  qv::WordMap words;
  Lexer lexer(&words, true);
  EXPECT_FALSE(lexer.openDataStream("/nonexistent/x.ld"));
  EXPECT_EQ(lexer.lastError(), "can't open file '/nonexistent/x.ld' for reading");
  lexer.openDataStream("outer.ld", "a b");
  EXPECT_EQ(lexer.scan("")->asString(), "a");
  // Opening a source while another is being read puts it on top. Its end of file is reported, then
  // reading resumes in outer.ld just after "a".
  lexer.openDataStream("inner.ld", "c");
  EXPECT_EQ(lexer.scan("")->location()->asString(), "inner.ld:1:1: ");
  EXPECT_EQ(lexer.scan("")->tag(), Token::TAG_EOF);
  auto b = lexer.scan("");
  EXPECT_EQ(b->asString(), "b");
  EXPECT_EQ(b->location()->asString(), "outer.ld:1:3: ");
}

TEST(ScriptConstants, PrintInWrittenRadix) {
  // Binary output has all 64 digits. Hexadecimal and octal show a negative value as its 64-bit
  // pattern, decimal with its sign.
  struct {
    int64_t value;
    qvld::ConstantView view;
    const char* text;
  } cases[] = {
      {5, qvld::cvBINARY, "0b0000000000000000000000000000000000000000000000000000000000000101"},
      {-1, qvld::cvHEXADECIMAL, "0xffffffffffffffff"},
      {8, qvld::cvOCTAL, "010"},
      {-1, qvld::cvOCTAL, "01777777777777777777777"},
      {-42, qvld::cvDECIMAL, "-42"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    qvld::PrintConstantValue(out, c.value, c.view);
    EXPECT_EQ(out.str(), c.text);
  }
  // The stream's upper case reaches the digits but not the "0x", and the 10 after it must not come
  // out in the radix of the call before.
  std::ostringstream upper;
  upper << std::uppercase;
  qvld::PrintConstantValue(upper, 0xab, qvld::cvHEXADECIMAL) << ' ';
  qvld::PrintConstantValue(upper, 10, qvld::cvDECIMAL);
  EXPECT_EQ(upper.str(), "0xAB 10");
}

// Each level has its own stack of end characters: a new level hides the "}" below it until
// popLevel(), and top() gives a blank when its level is empty.
TEST(ScriptTerminator, Levels) {
  qvld::Terminator t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.top(), ' ');
  t.push('}');
  EXPECT_EQ(t.top(), '}');
  EXPECT_FALSE(t.empty());
  t.pushLevel();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.top(), ' ');
  t.popLevel();
  EXPECT_EQ(t.top(), '}');
  t.pop();
  EXPECT_TRUE(t.empty());
  // Popping with no outer level left must leave a usable level, as the push after it shows.
  t.popLevel();
  EXPECT_TRUE(t.empty());
  t.push(')');
  EXPECT_EQ(t.top(), ')');
}

}  // namespace
