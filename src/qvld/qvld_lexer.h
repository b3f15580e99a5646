// The linker script lexer: script text in, tokens out.
//
//   MEMORY { ram (rwx) : ORIGIN = 0x1000, LENGTH = 4K }   /* comment */
//
// gives KWToken(MEMORY), '{', IdToken(ram), '(' and then, when the parser asks
// for a raw run up to ')', CharSequenceToken("rwx"), ')', ':', KWToken(ORIGIN),
// '=', NumberToken(0x1000), ',', KWToken(LENGTH), '=', NumberToken(4096), '}'.
// Line ends are white space. The end of each source (script, included file,
// built-in text) is a TAG_EOF token; TAG_EOD repeats once nothing is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qv_reader.h"
#include "qv_word_map.h"
#include "qvld_token.h"

namespace qvld {

class Lexer : public qv::Reader {
public:
  Lexer(WordMap* wordMap, bool isWarning);

  // Opens a script file as the new current source.
  bool openDataStream(const std::string& fileName);
  // Pushes `text` as a source of its own named `name`, starting at line 1;
  // its end reads as the end of a file.
  bool openDataStream(const std::string& name, const std::string& text);

  // The next token; with stop characters, the raw run up to one of them.
  std::shared_ptr<Token> scan(const std::string& stopChars);

  static bool isSpace(int32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool isDecDigit(int32_t c) { return c >= '0' && c <= '9'; }
  static bool isHexDigit(int32_t c) {
    return isDecDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  static bool isBinDigit(int32_t c) { return c == '0' || c == '1'; }
  static bool isOctDigit(int32_t c) { return c >= '0' && c <= '7'; }
  static bool isLetter(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_';
  }
  static bool isLenum(int32_t c) { return isLetter(c) || isDecDigit(c); }
  bool isSpace() const { return isSpace(look()); }
  bool isDecDigit() const { return isDecDigit(look()); }
  bool isHexDigit() const { return isHexDigit(look()); }
  bool isBinDigit() const { return isBinDigit(look()); }
  bool isOctDigit() const { return isOctDigit(look()); }
  bool isLetter() const { return isLetter(look()); }
  bool isLenum() const { return isLenum(look()); }

private:
  static bool isEndCode(int32_t c) { return c < -128; }
  LocationSPtr here() const { return std::make_shared<Location>(location()); }

  void skipWhiteSpaces();
  void junkAtEndOfLine();
  void skipLineComment();
  void junkAtEndOfMultilineComment();
  void skipMultiLineComment();
  // Skips a comment that starts at the current '/', when one does.
  bool skipComment();
  uint64_t scale();
  std::shared_ptr<Token> getNumber(const LocationSPtr& loc);
  std::shared_ptr<Token> getWord(const LocationSPtr& loc);
  std::shared_ptr<Token> getString(const LocationSPtr& loc);
  bool _getCharSeq(std::string& run, const std::string& stopChars);
  std::shared_ptr<Token> getCharSeq(const std::string& stopChars);
  std::shared_ptr<Token> _scan();
  // The operator that starts with the current character, or 0.
  int getOperator();
  void warnAtEnd(const char* what);

  WordMap* mWordMap;
  bool mIsWarning;
  std::string word_;  // the word being read, kept to reuse its storage
};

}  // namespace qvld
