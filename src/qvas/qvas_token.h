// Tokens of the assembler's lexer.
//
//   label: .word 0x1F, 'a, 0f1.5e3, "ab\n"   ; comment
//
// gives IdToken(label), ':', IdToken(.word), NumberToken(31, hexadecimal), ',',
// NumberToken(97, literal), ',', NumberToken(bits of 1500.0, real), ',',
// StringToken("ab" and a line end), then the line end token (tag 10).
// A one-character token's tag is its character code as a signed 8-bit value;
// every other kind has a tag from 256 up.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "qv_location.h"
#include "qv_pool.h"
#include "qv_word_map.h"

namespace qvas {

using qv::LocationSPtr;
using qv::WordSPtr;

// How a number was written; decides how it is printed and whether it is real.
enum ConstantView : uint8_t {
  cvBINARY = 0,
  cvOCTAL = 1,
  cvDECIMAL = 2,
  cvHEXADECIMAL = 3,
  cvLITERAL = 4,  // a character constant
  cvREAL = 5,     // the value holds the bits of an IEEE 754 double
};

class Token {
public:
  enum : int {
    TAG_EOD = 256,  // no source is left
    TAG_EOF = 257,  // end of one file
    TAG_ID = 258,
    TAG_NUMBER = 259,
    TAG_STRING = 260,
    TAG_MARK = 261,            // :=
    TAG_EQUAL = 262,           // ==
    TAG_GREATEROREQUAL = 263,  // >=
    TAG_LESSOREQUAL = 264,     // <=
    TAG_LOGICALAND = 265,      // &&
    TAG_LOGICALOR = 266,       // ||
    TAG_NOTEQUAL = 267,        // != and <>
    TAG_SHIFTLEFT = 268,       // <<
    TAG_SHIFTRIGHT = 269,      // >>
    TAG_INCREMENT = 270,       // ++
  };

  Token(int tag, const qv::Location& location) : tag_(tag), location_(location) {}
  Token(int tag, const LocationSPtr& location);
  virtual ~Token() = default;

  int tag() const { return tag_; }
  void set(int tag) { tag_ = tag; }
  // The position itself, for the paths that only read it.
  const qv::Location& where() const { return location_; }
  // A record of the position of its own, for whoever keeps it.
  LocationSPtr location() const;

  virtual std::ostream& print(std::ostream& out) const;
  std::string asString() const;

protected:
  int tag_;
  // Position of the token's first character, held in the token: most tokens
  // are dropped at once, and a shared record each would cost an allocation.
  qv::Location location_;
};

class NumberToken : public Token {
public:
  NumberToken(int64_t value, ConstantView view, const qv::Location& location)
      : Token(TAG_NUMBER, location), value_(value), view_(view) {}
  NumberToken(int64_t value, ConstantView view, const LocationSPtr& location);

  static std::shared_ptr<NumberToken> create(int64_t value, ConstantView view, const qv::Location& location) {
    return std::allocate_shared<NumberToken>(qv::PoolAllocator<NumberToken>(), value, view, location);
  }
  static std::shared_ptr<NumberToken> create(int64_t value, ConstantView view, const LocationSPtr& location);
  static std::shared_ptr<NumberToken> createOctal(int64_t value, const LocationSPtr& location);
  static std::shared_ptr<NumberToken> createDecimal(int64_t value, const LocationSPtr& location);
  static std::shared_ptr<NumberToken> createHexadecimal(int64_t value, const LocationSPtr& location);
  static std::shared_ptr<NumberToken> createReal(int64_t value, const LocationSPtr& location);

  int64_t value() const { return value_; }
  ConstantView view() const { return view_; }
  using Token::set;
  void set(int64_t value, ConstantView view) {
    value_ = value;
    view_ = view;
  }
  bool isReal() const { return view_ == cvREAL; }
  bool isLiteral() const { return view_ == cvLITERAL; }

  std::ostream& print(std::ostream& out) const override;

private:
  int64_t value_;
  ConstantView view_;
};

class IdToken : public Token {
public:
  IdToken(WordSPtr word, const qv::Location& location);
  IdToken(WordSPtr word, const LocationSPtr& location);

  const WordSPtr& word() const { return word_; }
  std::ostream& print(std::ostream& out) const override;

private:
  WordSPtr word_;
};

class StringToken : public Token {
public:
  StringToken(std::string str, const qv::Location& location);
  StringToken(const std::string& str, const LocationSPtr& location);

  const std::string& str() const { return str_; }
  // The text between double quotes; escapes are not re-encoded.
  std::ostream& print(std::ostream& out) const override;

private:
  std::string str_;  // escapes resolved, no quotes
};

using TokenSPtr = std::shared_ptr<Token>;

// Tokens come and go by the million: they are pooled.
template <class T, class... Args>
std::shared_ptr<T> makeToken(Args&&... args) {
  return std::allocate_shared<T>(qv::PoolAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace qvas
