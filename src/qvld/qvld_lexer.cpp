// Script lexer: white space and comments, operators, words and keywords,
// numbers with K and M scales, quoted strings and raw character runs.
#include "qvld_lexer.h"

#include <iostream>
#include <utility>
#include <vector>

#include "qv_assert.h"

namespace qvld {

namespace {

// Operators of two characters, and the ones of three that extend them; the
// longest one wins.
struct OperatorPair {
  char first;
  char second;
  int tag;
};
const OperatorPair kOperatorPairs[] = {
    {'!', '=', Token::TAG_OP_NOTEQUAL},        {'&', '&', Token::TAG_OP_LOGICALAND},
    {'&', '=', Token::TAG_ASSIGN_AND_EQUAL},   {'*', '=', Token::TAG_ASSIGN_MUL_EQUAL},
    {'+', '=', Token::TAG_ASSIGN_ADD_EQUAL},   {'-', '=', Token::TAG_ASSIGN_SUB_EQUAL},
    {'/', '=', Token::TAG_ASSIGN_DIV_EQUAL},   {'<', '<', Token::TAG_OP_SHIFTLEFT},
    {'<', '=', Token::TAG_OP_LESSOREQUAL},     {'=', '=', Token::TAG_OP_EQUAL},
    {'>', '=', Token::TAG_OP_GREATEROREQUAL},  {'>', '>', Token::TAG_OP_SHIFTRIGHT},
    {'|', '|', Token::TAG_OP_LOGICALOR},       {'|', '=', Token::TAG_ASSIGN_OR_EQUAL},
};
struct OperatorTriple {
  int pair;
  char third;
  int tag;
};
const OperatorTriple kOperatorTriples[] = {
    {Token::TAG_OP_SHIFTLEFT, '=', Token::TAG_ASSIGN_SHIFTLEFT_EQUAL},
    {Token::TAG_OP_SHIFTRIGHT, '=', Token::TAG_ASSIGN_SHIFTRIGHT_EQUAL},
};

}  // namespace

Lexer::Lexer(WordMap* wordMap, bool isWarning) : mWordMap(wordMap), mIsWarning(isWarning) {
  QV_ASSERT(wordMap, "lexer without a word map");
}

bool Lexer::openDataStream(const std::string& fileName) { return insertFile(fileName); }

bool Lexer::openDataStream(const std::string& name, const std::string& text) {
  std::vector<std::string>& names = qv::FileNameVector::get();
  Location start(location().throughLine, static_cast<uint32_t>(names.size()), 1, 0);
  names.push_back(name);
  auto alias = std::make_shared<qv::Alias>();
  alias->location = std::make_shared<Location>(start);
  alias->value = text;
  pushSource(std::make_unique<qv::AliasSource>(start, std::move(alias), false));
  return true;
}

std::shared_ptr<Token> Lexer::scan(const std::string& stopChars) {
  return stopChars.empty() ? _scan() : getCharSeq(stopChars);
}

void Lexer::skipWhiteSpaces() {
  while (isSpace()) getChar();
}

void Lexer::junkAtEndOfLine() {
  while (look() != '\n' && !isEndCode(look())) getChar();
}

// Entered with the second '/' current.
void Lexer::skipLineComment() { junkAtEndOfLine(); }

void Lexer::warnAtEnd(const char* what) {
  if (!mIsWarning) return;
  std::cerr << location().fileName() << ":" << std::dec << location().line << ": warning: " << what << "\n";
}

// Entered with the '*' after the '/' current. Ends on the closing '/',
// which becomes a blank, or on an end code, which stays current.
void Lexer::junkAtEndOfMultilineComment() {
  while (look() != '/' && !isEndCode(look())) {
    do getChar();
    while (look() != '*' && !isEndCode(look()));
    while (look() == '*') getChar();
  }
  if (look() == END_OF_FILE || look() == END_OF_DATA) {
    warnAtEnd("end of file in multiline comment; '*/' inserted.");
  } else if (look() == '/') {
    cs->look = ' ';
  }
}

void Lexer::skipMultiLineComment() { junkAtEndOfMultilineComment(); }

bool Lexer::skipComment() {
  if (look() != '/') return false;
  int32_t next = peekChar();
  if (next != '*' && next != '/') return false;
  getChar();
  if (next == '*')
    skipMultiLineComment();
  else
    skipLineComment();
  return true;
}

// A K or M after the digits; a letter or digit right after it cancels the
// factor but the letter is still taken ("4KB" is 4 and B).
uint64_t Lexer::scale() {
  uint64_t factor;
  if (look() == 'K' || look() == 'k')
    factor = 1024;
  else if (look() == 'M' || look() == 'm')
    factor = 1024 * 1024;
  else
    return 1;
  getChar();
  return isLenum() ? 1 : factor;
}

// 64-bit arithmetic that wraps; a number too large for 64 bits is warned
// about at its place and kept truncated.
std::shared_ptr<Token> Lexer::getNumber(const LocationSPtr& loc) {
  uint64_t value = 0;
  bool tooLarge = false;
  ConstantView view = cvDECIMAL;
  auto digits = [&](unsigned base, bool (*isDigit)(int32_t)) {
    for (; isDigit(look()); getChar()) {
      int32_t c = look();
      unsigned d = isDecDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      tooLarge |= __builtin_mul_overflow(value, uint64_t{base}, &value);
      tooLarge |= __builtin_add_overflow(value, uint64_t{d}, &value);
    }
  };
  if (look() != '0') {
    digits(10, isDecDigit);
  } else {
    getChar();
    if (look() == 'x' || look() == 'X') {
      getChar();
      view = cvHEXADECIMAL;
      digits(16, isHexDigit);
    } else if (look() == 'b' || look() == 'B') {
      getChar();
      view = cvBINARY;
      digits(2, isBinDigit);
    } else if (isOctDigit()) {
      view = cvOCTAL;
      digits(8, isOctDigit);
    }
  }
  tooLarge |= __builtin_mul_overflow(value, scale(), &value);
  if (tooLarge && mIsWarning) loc->print(std::cerr) << "warning: number too large; truncated\n";
  return NumberToken::create(static_cast<int64_t>(value), view, loc);
}

std::shared_ptr<Token> Lexer::getWord(const LocationSPtr& loc) {
  word_.clear();
  do {
    word_.push_back(static_cast<char>(look()));
    getChar();
  } while (isLenum());
  if (word_ == ".") return std::make_shared<IdToken>(Token::TAG_DOT, mWordMap->get(word_), false, loc);
  int tag = keywordTag(word_);
  if (tag == 0) return IdToken::create(mWordMap->get(word_), false, loc);
  if (tag == Token::TAG_KW_AT && look() == '>') {
    getChar();
    word_.push_back('>');
    tag = keywordTag(word_);
    QV_ASSERT(tag == Token::TAG_KW_AT_TO, "internal error: 'KW_AT>'");
  }
  return KWToken::create(tag, mWordMap->get(word_), loc);
}

// No escapes: everything up to the next double quote, line ends included.
std::shared_ptr<Token> Lexer::getString(const LocationSPtr& loc) {
  word_.clear();
  getChar();
  while (look() != '"' && !isEndCode(look())) {
    word_.push_back(static_cast<char>(look()));
    getChar();
  }
  if (look() == '"')
    getChar();
  else if (look() != END_OF_ERROR)
    warnAtEnd("end of file in string; '\"' inserted.");
  return IdToken::create(mWordMap->get(word_), true, loc);
}

// Collects the run up to a stop character or an end code; false after a
// read error.
bool Lexer::_getCharSeq(std::string& run, const std::string& stopChars) {
  while (!isEndCode(look()) && stopChars.find(static_cast<char>(look())) == std::string::npos) {
    if (skipComment()) continue;
    run.push_back(static_cast<char>(look()));
    getChar();
  }
  return look() != END_OF_ERROR;
}

std::shared_ptr<Token> Lexer::getCharSeq(const std::string& stopChars) {
  skipWhiteSpaces();
  while (skipComment()) skipWhiteSpaces();
  LocationSPtr loc = here();
  std::string run;
  if (!_getCharSeq(run, stopChars)) return Token::create(Token::TAG_ERROR, loc);
  return CharSequenceToken::create(run, loc);
}

int Lexer::getOperator() {
  const char first = static_cast<char>(look());
  getChar();
  int tag = static_cast<signed char>(first);
  for (const OperatorPair& op : kOperatorPairs) {
    if (op.first == first && look() == op.second) {
      getChar();
      tag = op.tag;
      break;
    }
  }
  for (const OperatorTriple& op : kOperatorTriples) {
    if (op.pair == tag && look() == op.third) {
      getChar();
      return op.tag;
    }
  }
  return tag;
}

std::shared_ptr<Token> Lexer::_scan() {
  for (;;) {
    skipWhiteSpaces();
    // Runs of comments are skipped here, in a loop.
    if (skipComment()) continue;
    LocationSPtr loc = here();
    const int32_t c = look();
    switch (c) {
      case END_OF_DATA:
        return Token::create(Token::TAG_EOD, loc);
      case END_OF_FILE:
        getChar();
        return Token::create(Token::TAG_EOF, loc);
      case END_OF_ERROR:
        return Token::create(Token::TAG_ERROR, loc);
      case '"':
        return getString(loc);
      default:
        break;
    }
    if (isLetter(c)) return getWord(loc);
    if (isDecDigit(c)) return getNumber(loc);
    return Token::create(getOperator(), loc);
  }
}

}  // namespace qvld
