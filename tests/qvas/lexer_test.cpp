// Lexer: tokens of every kind, comments, aliases, the end-of-file handshake
// across included files, and the warnings and errors of malformed input.
#include "qvas_lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace qvas {
namespace {

std::string fixture(const std::string& name) { return std::string(QV_FIXTURES_DIR) + "/lexer/" + name; }

// The table is indexed by the value of the view, so its order must follow the ConstantView
// enumeration: binary, octal, decimal, hexadecimal, character, real.
const char* viewSuffix(ConstantView view) {
  static const char* const suffix[] = {"b", "o", "d", "h", "c", "r"};
  return suffix[view];
}

// Compact text of a token: words as written, numbers with a radix suffix
// (31h, 15o, 97c), reals as r<value>, strings quoted with bytes outside
// printable ASCII as \xNN, NL/EOF/EOD for line ends and ends, #<tag> for
// unprintable one-character tokens.
std::string render(const Token& token) {
  char buf[64];
  // The tag decides which token class the static_casts below assume, so a tag must belong to the
  // class of its object.
  switch (token.tag()) {
    case Token::TAG_ID:
      return static_cast<const IdToken&>(token).word()->lexeme();
    case Token::TAG_NUMBER: {
      const auto& number = static_cast<const NumberToken&>(token);
      if (number.isReal()) {
        double value;
        int64_t bits = number.value();
        // The token holds the bits of the double in an int64_t. Copying them back restores the
        // number, and %g then writes 1500 for 1.5e3 and inf for an infinity.
        std::memcpy(&value, &bits, sizeof value);
        std::snprintf(buf, sizeof buf, "r%g", value);
        return buf;
      }
      return std::to_string(number.value()) + viewSuffix(number.view());
    }
    case Token::TAG_STRING: {
      std::string out = "\"";
      // Taking the bytes as unsigned keeps those above 127 at two hexadecimal digits; a negative
      // char would print as FFFFFFE9 instead of E9. Quotes and backslashes are printable, so they
      // appear here without an escape.
      for (unsigned char c : static_cast<const StringToken&>(token).str()) {
        if (c >= 32 && c < 127) {
          out += static_cast<char>(c);
        } else {
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        }
      }
      return out + "\"";
    }
    case '\n': return "NL";
    case Token::TAG_EOF: return "EOF";
    case Token::TAG_EOD: return "EOD";
    default:
      // Tags above 32 have a readable text of their own. What remains is control bytes, and bytes
      // above 127 whose tags are negative.
      if (token.tag() > 32) return token.asString();
      return "#" + std::to_string(token.tag());
  }
}

// One lexer over one input file, driven the way the parser drives it:
// ".alias" hands over to formAndSetAliasValue, ".end" abandons the current
// source, and `.include "name"` opens the named fixture at the end of its line.
struct LexRun {
  // Scans until the end of data and records each token before acting on it, so the final EOD is in
  // the text too. The directive branches fetch the next token themselves and use continue, because
  // the scan at the foot of the loop would otherwise drop one.
  explicit LexRun(const std::string& path, bool withPositions = false) : path(path) {
    lexer.insertFile(path);
    std::string include;
    std::shared_ptr<Token> token = lexer.scan();
    // The count is a stop for a lexer that never delivers its end of data. Leaving the loop this
    // way, and not through the return, fails the test.
    for (int guard = 0; guard < 100000; ++guard) {
      add(*token, withPositions);
      if (token->tag() == Token::TAG_EOD) return;
      if (token->tag() == Token::TAG_ID) {
        std::string word = static_cast<IdToken&>(*token).word()->lexeme();
        if (word == ".alias") {
          // formAndSetAliasValue reads the name and the value and returns the token that follows,
          // normally the line end, so the loop must not scan again before recording it.
          token = lexer.formAndSetAliasValue();
          continue;
        }
        if (word == ".end") lexer.end();
        if (word == ".include") {
          token = lexer.scan();
          // The name is only remembered here, and a token that is no string opens nothing.
          if (token->tag() == Token::TAG_STRING) include = static_cast<StringToken&>(*token).str();
          continue;
        }
      }
      // The file is opened after the line end has been recorded, so the rest of the .include line
      // still comes from the including file. Clearing the name keeps the next line end from
      // opening the file again.
      if (token->tag() == '\n' && !include.empty()) {
        lexer.insertFile(fixture(include));
        include.clear();
      }
      token = lexer.scan();
    }
    ADD_FAILURE() << "token stream does not end";
  }

  void add(const Token& token, bool withPositions) {
    if (!tokens.empty()) tokens += ' ';
    tokens += render(token);
    if (withPositions)
      tokens += "@" + std::to_string(token.location()->line) + ":" + std::to_string(token.location()->col);
  }

  // The printed messages, with the input's path shortened to "t.s".
  std::string messages() const {
    std::ostringstream out;
    messageList.print(out);
    std::string text = out.str();
    // The search starts over after each replacement. It ends because "t.s" is shorter than the
    // path and cannot contain it.
    for (size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "t.s");
    return text;
  }

  std::string path;
  qv::WordMap words;
  MessageList messageList;
  // The lexer is given pointers to words and messageList, so it is declared after both: they exist
  // before it and are destroyed after it.
  Lexer lexer{&words, &messageList};
  std::string tokens;
};

// Sources written by the tests of this process, in a directory of its own
// (CTest runs tests in parallel processes), removed when the process ends.
class ScratchSources {
public:
  ScratchSources() {
    std::string pattern = std::string(QV_BUILD_DIR) + "/lexer_test_XXXXXX";
    // mkdtemp writes the unique name over the six X characters in place, hence the writable
    // pointer. If it fails, dir_ stays empty and the destructor has no directory to remove.
    if (mkdtemp(&pattern[0]) != nullptr) dir_ = pattern;
  }
  // The files go first, since rmdir removes only an empty directory.
  ~ScratchSources() {
    for (const std::string& path : files_) std::remove(path.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  std::string write(const std::string& text) {
    std::string path = dir_ + "/t" + std::to_string(files_.size()) + ".s";
    // Binary mode keeps CR bytes as written. The stream is a temporary, so the file is closed and
    // complete at the end of this statement, before a lexer opens it. The number of files so far
    // makes the name new: t0.s, then t1.s.
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }

private:
  std::string dir_;
  std::vector<std::string> files_;
};

std::string writeSource(const std::string& text) {
  // Made at the first call and destroyed at process exit, so a returned path stays valid for the
  // whole run.
  static ScratchSources sources;
  return sources.write(text);
}

struct Case {
  const char* input;
  const char* tokens;    // rendered tokens, the final NL EOF EOD left out
  const char* messages;  // printed messages, input file named t.s
};

// Runs each input through a lexer of its own, so aliases and messages do not carry over between
// cases. The inputs are C strings and end at their first NUL; inputs that need a NUL byte go
// through a fixture or a std::string.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    LexRun run(writeSource(c.input));
    // The blank is left out when no tokens are expected, so an empty input compares against "NL
    // EOF EOD" alone.
    std::string expected = std::string(c.tokens) + (*c.tokens ? " " : "") + "NL EOF EOD";
    EXPECT_EQ(run.tokens, expected) << "input: " << c.input;
    EXPECT_EQ(run.messages(), c.messages) << "input: " << c.input;
  }
}

TEST(LexerTest, Operators) {
  // The longest operator wins: a+++b splits into '++' and '+'. "<>" and "!=" are one token,
  // rendered as "!=". A dot begins a word when a letter follows it and is a token by itself
  // otherwise.
  expectCases({
      {"a<>b", "a != b", ""},
      {"a!=b", "a != b", ""},
      {":= == >= <= && || != << >> ++", ":= == >= <= && || != << >> ++", ""},
      {"+ - * / % ( ) , : @ ~ ^ | & ! < > = #", "+ - * / % ( ) , : @ ~ ^ | & ! < > = #", ""},
      {"a+++b", "a ++ + b", ""},
      {"x . .y", "x . .y", ""},
      {"\t a \r b", "a NL b", ""},  // a lone CR ends a line
  });
}

TEST(LexerTest, IntegersInEveryRadix) {
  // Digits are taken while they fit the radix and the rest starts a new token, so 0b102 gives
  // binary 2 and then decimal 2. A zero alone is decimal, and a prefix without digits is 0. Values
  // are kept as signed 64-bit numbers, which turns sixteen F digits into -1 with no warning.
  expectCases({
      {"0x1F", "31h", ""},
      {"0XfF", "255h", ""},
      {"0X", "0h", ""},
      {"0b102", "2b 2d", ""},
      {"0B", "0b", ""},
      {"017", "15o", ""},
      {"08", "0d 8d", ""},
      {"0 ", "0d", ""},
      {"0", "0d", ""},
      {"1234567890", "1234567890d", ""},
      {"18446744073709551617", "1d", "t.s:1:1: warning: number too large; truncated\n"},  // 2^64 + 1: low 64 bits
      {"0xFFFFFFFFFFFFFFFF", "-1h", ""},
      {"12ab", "12d ab", ""},
      {"0x1g", "1h g", ""},
  });
}

TEST(LexerTest, RealNumbers) {
  // Overflow becomes an infinity with the sign of the text and draws a warning, while 1e-400
  // becomes 0 without one. Characters that cannot continue the number start the next token, as the
  // x in 0f1.5x does.
  expectCases({
      {"0f1.5e3", "r1500", ""},
      {"0F-2.5", "r-2.5", ""},
      {"0f.5", "r0.5", ""},
      {"0f+1E+2", "r100", ""},
      {"0f", "r0", ""},
      {"0f7.", "r7", ""},
      {"0f1e-400", "r0", ""},  // underflow is silent
      {"0f1.5x", "r1.5 x", ""},
      {"0f1e999", "rinf", "t.s:1:1: warning: 1e999 is out of range; truncated to +inf.\n"},
      {"0f-", "r-inf", "t.s:1:1: warning: - is out of range; truncated to -inf.\n"},
      {"0f1e", "rinf", "t.s:1:1: warning: 1e is out of range; truncated to +inf.\n"},
      {"x 0f-1e-", "x r-inf", "t.s:1:3: warning: -1e- is out of range; truncated to -inf.\n"},
  });
}

TEST(LexerTest, StringsAndEscapes) {
  // An unknown escape gives the character itself, so \q is q. The octal 777 is 511, of which the
  // low eight bits, 255 or octal 377, are kept. When the file ends inside a string, the string is
  // closed and delivered, and a dangling backslash first adds a NUL byte to it.
  expectCases({
      {R"("A\x41\101\n")", R"("AAA\x0A")", ""},
      {R"("\x4")", R"("\x04")", ""},
      {R"("\q\"\\")", R"("q"\")", ""},
      {R"("\a\b\f\n\r\t\v")", R"("\x07\x08\x0C\x0A\x0D\x09\x0B")", ""},
      {R"("\0\0")", R"("\x00\x00")", ""},
      {R"("\x41\x42")", R"("AB")", ""},
      {R"("\x")", R"("\x00")", ""},
      {R"("\xg")", R"("\x00g")", ""},
      {R"("\1x\12y")", R"("\x01x\x0Ay")", ""},
      {R"("\101\1")", R"("A\x01")", ""},
      {R"("\x4\n")", R"("\x04\x0A")", ""},
      {R"("a;b//c")", R"("a;b//c")", ""},
      {R"("" "")", R"("" "")", ""},
      {R"(x "\777")", R"(x "\xFF")",
       "t.s:1:7: warning: value in string \\777 truncated to \\377\n"},
      {"\"ab\ncd\"", R"("ab\x0Acd")", "t.s:1:4: warning: unterminated string; newline inserted\n"},
      {"\"ab", R"("ab")", "t.s:1:4: warning: end of file in string; '\"' inserted\n"},
      {"\"ab\\", R"("ab\x00")",
       "t.s:1:5: warning: end of file in escape character; '\\0' inserted\n"
       "t.s:1:5: warning: end of file in string; '\"' inserted\n"},
      {"\"\\x4", R"("\x04")", "t.s:1:5: warning: end of file in string; '\"' inserted\n"},
  });
}

TEST(LexerTest, CharacterConstants) {
  // A quote takes one character or escape and needs no closing quote. In "'a' x" the second quote
  // therefore takes the blank, giving 97 and then 32. Bytes are signed: 0xE9 is 233 - 256 = -23.
  expectCases({
      {"'a", "97c", ""},
      {"'\\n", "10c", ""},
      {"'\\0 '\\q '\\\\", "0c 113c 92c", ""},
      {"'a' x", "97c 32c x", ""},
      {"'\xe9", "-23c", ""},
      {"' ,", "32c ,", ""},
      {"'\n", "10c", "t.s:1:2: warning: a newline after an one-character quote is taken as a literal character\n"},
      {"'", "0c", "t.s:1:2: warning: end of file after an one-character quote; '\\0' inserted\n"},
      {"'\\", "0c", "t.s:1:3: warning: end of file in escape character; '\\0' inserted\n"},
  });
}

TEST(LexerTest, CommentsAndContinuations) {
  // A block comment hides its line ends, so no NL appears between a and d. A backslash joins two
  // lines when only CRs stand between it and the newline; before another character it is a token
  // of its own.
  expectCases({
      {"a ; b c\nd", "a NL d", ""},
      {"a // b c\nd", "a NL d", ""},
      {"a /* b \n c **/ d", "a d", ""},
      {"a/b", "a / b", ""},
      {"a \\\nb", "a b", ""},
      {"a \\\r\r\nb", "a b", ""},
      {"a\\b", "a \\ b", ""},
      {"a /* b", "a", "t.s:1:7: warning: end of file in multiline comment; '*/' inserted\n"},
  });
}

TEST(LexerTest, EveryFileEndsWithLineEndThenEof) {
  // The closing line end is added even when the text already ends in one, so "x\n" yields two NL
  // tokens. CR LF counts as a single line end.
  expectCases({
      {"", "", ""},
      {"x", "x", ""},
      {"x\n", "x NL", ""},
      {"x\r\n", "x NL", ""},
  });
  LexRun run(writeSource("x"));
  std::shared_ptr<Token> again = run.lexer.scan();
  // Scanning past the end is allowed and gives the end of data again.
  EXPECT_EQ(again->tag(), Token::TAG_EOD);
}

TEST(LexerTest, IncludedFileYieldsItsOwnEndsThenTheIncludingFileGoesOn) {
  LexRun middle(fixture("include_middle.s"));
  // The inner file delivers x, its own line end and its EOF before the outer file resumes with b.
  // The single EOD comes after the outermost EOF.
  EXPECT_EQ(middle.tokens, "a .include \"inner.s\" NL x NL EOF b NL NL EOF EOD");

  LexRun middleAt(fixture("include_middle.s"), true);
  // Positions belong to the file being read: the inner file starts again at 1:1, and the outer one
  // goes on at 2:1. The end of data belongs to no file and has position 0:0.
  EXPECT_EQ(middleAt.tokens,
            "a@1:1 .include@1:3 \"inner.s\"@1:12 NL@1:21 x@1:1 NL@1:2 EOF@1:2 b@2:1 NL@2:2 NL@3:1 EOF@3:1 EOD@0:0");
}

TEST(LexerTest, IncludeOnALastLineWithoutLineEnd) {
  // The including file's made-up line end is already delivered when the
  // included file is opened: the inner file still gets its own line end,
  // and the including file then ends with its TAG_EOF alone.
  LexRun run(fixture("include_last_line.s"));
  EXPECT_EQ(run.tokens, ".include \"inner.s\" NL x NL EOF EOF EOD");
}

TEST(LexerTest, EndAbandonsTheRestOfTheFile) {
  // The b and the next line are dropped, but the file still delivers its line end and EOF.
  expectCases({{"a .end b\nc", "a .end", ""}});
  LexRun run(fixture("include_ended.s"));
  // Within an included file .end abandons that file alone; the including file continues with b.
  EXPECT_EQ(run.tokens, ".include \"ended.s\" NL x .end NL EOF b NL NL EOF EOD");
}

TEST(LexerTest, MissingIncludeIsAnErrorAtTheCurrentPosition) {
  LexRun run(writeSource(".include \"absent.s\"\nz"));
  EXPECT_EQ(run.tokens, ".include \"absent.s\" NL z NL EOF EOD");
  std::string expected = "t.s:2:1: error: can't open file '" + fixture("absent.s") + "' for reading\n";
  EXPECT_EQ(run.messages(), expected);
}

TEST(LexerTest, ReadErrorEndsTheTokenStream) {
  LexRun run("/proc/self/mem");  // a regular file whose first bytes cannot be read
  // A failed read ends the file like an empty one, so a reader of the tokens meets the usual
  // closing sequence and the message list carries the failure.
  EXPECT_EQ(run.tokens, "NL EOF EOD");
  EXPECT_NE(run.messages().find("error: can't read data from file\n"), std::string::npos);
  EXPECT_EQ(run.messageList.errorCount(), 1);
}

TEST(LexerTest, RawBytesAreOneCharacterTokens) {
  LexRun run(fixture("bytes.bin"));
  // Bytes are read as signed characters, so those above 127 come out with negative tags.
  EXPECT_EQ(run.tokens, "n #0 #-128 #-1 NL NL EOF EOD");
}

TEST(LexerTest, OverLongInputDoesNotBreakTheLexer) {
  std::string word(200000, 'w');
  std::string digits(100000, '9');
  LexRun run(writeSource(word + " " + digits + " \"" + std::string(100000, 's') + "\""));
  EXPECT_EQ(run.tokens.substr(0, 200000), word);
  // The word fills columns 1 to 200000 and a blank follows, so the digits start at column 200002.
  EXPECT_EQ(run.messages(), "t.s:1:200002: warning: number too large; truncated\n");
}

// The lexer takes runs of characters straight from the reader's buffer,
// which is refilled every 64 KiB. Shifting the same lines by one byte at a
// time puts every kind of token, and the blanks and comments between them,
// across a refill: the tokens and their columns must not change.
TEST(LexerTest, TokensAcrossBufferRefillsAreWhole) {
  const std::string line = "  name_12 0x1F2e  \"str\\t\" 4095 ; comment\n";
  const std::string lineTokens = "name_12@L:3 7982h@L:11 \"str\\x09\"@L:19 4095d@L:27 NL@L:41";
  // Each line is 41 bytes, so 65536 / 41 gives 1598 and the two extra lines make 1600. That is
  // 65600 bytes, enough to pass one refill at any shift.
  const size_t lines = 65536 / line.size() + 2;
  // There are 41 shifts, one for each byte of the line, so each position within the line falls on
  // the refill boundary once.
  for (size_t shift = 0; shift < line.size(); ++shift) {
    std::string text = std::string(shift, ' ') + "\n";
    std::string expected = "NL@1:" + std::to_string(shift + 1);
    for (size_t i = 0; i < lines; ++i) {
      text += line;
      std::string tokens = lineTokens;
      const std::string at = "@" + std::to_string(i + 2) + ":";
      for (size_t found; (found = tokens.find("@L:")) != std::string::npos;) tokens.replace(found, 3, at);
      expected += " " + tokens;
    }
    LexRun run(writeSource(text), true);
    // The text ends in a newline, so the added line end and the EOF stand on the empty line after
    // it, at column 1.
    const std::string last = std::to_string(lines + 2) + ":1";
    const std::string ends = " NL@" + last + " EOF@" + last + " EOD@0:0";
    ASSERT_EQ(run.tokens, expected + ends) << "shift " << shift;
    EXPECT_EQ(run.messages(), "");
  }
}

TEST(LexerTest, AliasesExpandWhereTheyAreUsed) {
  // The value is looked up at use, so TWO may be defined before the ONE it names. It is inserted
  // as plain tokens without grouping: X*3 with X as 1 + 2 reads as 1 + 2 * 3. A comment inside a
  // value still separates its neighbours, a quoted ';' or '"' starts nothing, and .X is a
  // different word from X.
  expectCases({
      {".alias X 1 + 2 ; comment\nX*3", ".alias NL 1d + 2d * 3d", ""},
      {".alias ONE 1\n.alias TWO ONE+ONE\nTWO", ".alias NL .alias NL 1d + 1d", ""},
      {".alias TWO ONE+ONE\n.alias ONE 1\nTWO", ".alias NL .alias NL 1d + 1d", ""},
      {".alias L 1 \\\n+ 2\nL", ".alias NL 1d + 2d", ""},
      {".alias C 1/* c\n */2 // x\nC", ".alias NL 1d 2d", ""},
      {".alias D a/b\nD", ".alias NL a / b", ""},
      {".alias E\nE E 5", ".alias NL 5d", ""},
      {".alias P (\nP P)", ".alias NL ( ( )", ""},
      {".alias B x\\y\nB", ".alias NL x \\ y", ""},
      {".alias S \"a\\\\n\" ;c\nS", R"(.alias NL "a\n")", ""},
      {".alias S \"\\x41\\102\"\nS S", R"(.alias NL "AB" "AB")", ""},
      {".alias Q '\" '; '\\\" ;c\nQ", ".alias NL 34c 59c 34c", ""},
      {".alias Q '\\\n+\nQ", ".alias NL 32c +", ""},
      {".alias X 1\n.X", ".alias NL .X", ""},
  });
}

TEST(LexerTest, AliasTokensCarryThePlaceOfUse) {
  LexRun run(writeSource(".alias X 1 + 2 ; comment\nX*3"), true);
  // Tokens of the value take the line of the use, and their columns count on from the end of the
  // name. X ends before column 2, so the first, third and fifth characters of "1 + 2" are at 3, 5
  // and 7. The '*' then returns to its real column, 2.
  EXPECT_EQ(run.tokens, ".alias@1:1 NL@1:25 1d@2:3 +@2:5 2d@2:7 *@2:2 3d@2:3 NL@2:4 EOF@2:4 EOD@0:0");
}

TEST(LexerTest, AliasRedefinitionWarnsAndNotesThePreviousOne) {
  LexRun run(writeSource("\n.alias X 1\n.alias X 2\nX"));
  // The newest value is the one used. The table keeps a single entry for the name, and both
  // messages point at the name and not at the directive.
  EXPECT_EQ(run.tokens, "NL .alias NL .alias NL 2d NL EOF EOD");
  EXPECT_EQ(run.messages(),
            "t.s:3:8: warning: alias 'X' is redefined\n"
            "t.s:2:8: note: this is the location of the previous alias 'X' definition\n");
  EXPECT_EQ(run.lexer.aliases().size(), 1u);
}

TEST(LexerTest, AliasWithoutNameIsAnError) {
  // A missing name is reported at 2:1, since the line end has been consumed by then. A number in
  // place of the name is handed back to the caller, and the lexer gives no message for it.
  expectCases({
      {".alias\nx", ".alias NL x", "t.s:2:1: error: expected alias name, got '<END OF LINE>'\n"},
      {".alias 5\nx", ".alias 5d NL x", ""},
  });
}

TEST(LexerTest, AliasLoopsAreStopped) {
  // A name met again inside its own expansion is reported and left as a plain word, and the rest
  // of the values still follow. With A as B and B as "1 A 2", the use of A gives 1, the word A and
  // then 2.
  expectCases({
      {".alias Y Y + 1\nY", ".alias NL Y + 1d", "t.s:2:3: error: alias usage loop encountered at 'Y'\n"},
      {".alias Z Z\nZ", ".alias NL Z", "t.s:2:3: error: alias usage loop encountered at 'Z'\n"},
      {".alias A B\n.alias B A\nA", ".alias NL .alias NL A",
       "t.s:3:3: error: alias usage loop encountered at 'A'\n"},
      {".alias A 1 B\n.alias B 2 A\nA", ".alias NL .alias NL 1d 2d A",
       "t.s:3:5: error: alias usage loop encountered at 'A'\n"},
      {".alias A B\n.alias B 1 A 2\nA", ".alias NL .alias NL 1d A 2d",
       "t.s:3:5: error: alias usage loop encountered at 'A'\n"},
      {".alias E\n.alias X E X\nX", ".alias NL .alias NL X",
       "t.s:3:5: error: alias usage loop encountered at 'X'\n"},
  });
}

TEST(LexerTest, AliasStringsKeepTheirBoundaries) {
  // A line end inside a string on the .alias line continues the string
  // (with the usual warning); at use the text yields the same string.
  LexRun run(writeSource(".alias K \"x\ny\" z\nK"));
  EXPECT_EQ(run.tokens, R"(.alias NL "x\x0Ay" z NL EOF EOD)");
  EXPECT_EQ(run.messages(), "t.s:1:12: warning: unterminated string; newline inserted\n");

  LexRun open(writeSource(".alias K \"x\\"));
  EXPECT_EQ(open.tokens, ".alias NL EOF EOD");
  // The stored value is source text: the missing byte is written as the escape \0 and the closing
  // quote is added. Scanned again at a use, it therefore forms a complete string.
  EXPECT_EQ(open.lexer.aliases().begin()->second->value, "\"x\\0\"");
}

TEST(LexerTest, ArbitraryInputAlwaysEnds) {
  // Fragments that open and close every construct, including aliases that
  // use each other, mixed at random with a fixed seed.
  const std::vector<std::string> fragments = {
      ".alias A B\n", ".alias B A C\n", ".alias C \"\\\n", ".alias D '\n", "A", "B", "C", "D", " ",
      "\n", "\r", "\"", "'", "\\", "/*", "*/", "//", ";", "0x", "0f-1e", "0b1", "017", "\\x4",
      "\\777", "\x80", "\xff", std::string(1, '\0'), "<>", "||", ":=", ".", "_w9",
  };
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
      // The unsigned arithmetic wraps modulo 2^32, so the sequence is the same in each run. The
      // index comes from the upper bits because the low bits of such a generator repeat after
      // short periods.
      seed = seed * 1103515245u + 12345u;
      text += fragments[(seed >> 16) % fragments.size()];
    }
    LexRun run(writeSource(text));
    // "NL EOF EOD" is ten characters long. The text is printed on failure because it is the one
    // way to see which mix of fragments caused it.
    ASSERT_EQ(run.tokens.substr(run.tokens.size() - 10), "NL EOF EOD") << text;
  }
}

TEST(TokenTest, PlainTokensPrintTheirText) {
  auto loc = std::make_shared<qv::Location>();
  struct {
    int tag;
    const char* text;
  } cases[] = {
      {'+', "+"},
      {10, "<END OF LINE>"},
      {Token::TAG_EOD, "<END OF DATA>"},
      {Token::TAG_EOF, "<END OF FILE>"},
      {Token::TAG_MARK, ":="},
      {Token::TAG_EQUAL, "=="},
      {Token::TAG_GREATEROREQUAL, ">="},
      {Token::TAG_LESSOREQUAL, "<="},
      {Token::TAG_LOGICALAND, "&&"},
      {Token::TAG_LOGICALOR, "||"},
      {Token::TAG_NOTEQUAL, "!="},
      {Token::TAG_SHIFTLEFT, "<<"},
      {Token::TAG_SHIFTRIGHT, ">>"},
      {Token::TAG_INCREMENT, "++"},
  };
  // The tag alone selects the text, so one location serves all of these tokens.
  for (const auto& c : cases) EXPECT_EQ(Token(c.tag, loc).asString(), c.text);
}

TEST(TokenTest, ValueTokensPrintTheirValue) {
  auto loc = std::make_shared<qv::Location>();
  qv::WordMap words;
  EXPECT_EQ(IdToken(words.get("lab"), loc).asString(), "lab");
  // A string is printed as it is held, with its single backslash not doubled.
  EXPECT_EQ(StringToken("a\\b", loc).asString(), "\"a\\b\"");
  EXPECT_EQ(NumberToken::createHexadecimal(31, loc)->asString(), "0x1f");
  EXPECT_EQ(NumberToken::createDecimal(-5, loc)->asString(), "-5");
  EXPECT_EQ(NumberToken::createOctal(8, loc)->asString(), "010");

  auto number = NumberToken::createReal(0, loc);
  EXPECT_TRUE(number->isReal());
  // set replaces value and view in place, turning the real into a character constant; the tag
  // stays that of a number.
  number->set(97, cvLITERAL);
  EXPECT_TRUE(number->isLiteral());
  EXPECT_EQ(number->tag(), Token::TAG_NUMBER);
}

TEST(TokenDeathTest, ImpossibleTokensAssert) {
  auto loc = std::make_shared<qv::Location>();
  // A plain Token with an identifier's tag has no word to print, so asking for its text is an
  // assertion.
  EXPECT_DEATH(Token(Token::TAG_ID, loc).asString(), "wrong token");
  EXPECT_DEATH(IdToken(nullptr, loc), "word");
}

}  // namespace
}  // namespace qvas
