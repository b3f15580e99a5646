// Tokens of the linker script lexer.
//
//   .data ALIGN(8) : { *(.data) } > ram AT>rom
//
// gives IdToken(.data), KWToken(ALIGN), '(', NumberToken(8), ')', ':', '{',
// '*', '(', IdToken(.data), ')', '}', '>', IdToken(ram), KWToken(AT>),
// IdToken(rom). A one-character token's tag is its character code (a signed
// 8-bit value); every other kind has a tag from 256 up, keywords included.
// One keyword has one tag whatever its use: ALIGN is the function and the
// section attribute alike.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "qv_location.h"
#include "qv_word_map.h"
#include "qvld_type.h"

namespace qvld {

using qv::Location;
using qv::LocationSPtr;
using qv::Word;
using qv::WordMap;
using qv::WordSPtr;

// Tokens are made by their create operations and held by shared pointers.
class Token {
public:
  enum : int {
    TAG_EOD = 256,  // end of all input
    TAG_EOF = 257,  // end of one source
    TAG_ERROR = 258,
    TAG_ID = 259,   // identifier or quoted string
    TAG_DOT = 260,  // the location counter "."
    TAG_NUMBER = 261,
    TAG_CHARSEQ = 262,
    TAG_OP_EQUAL = 263,
    TAG_OP_GREATEROREQUAL = 264,
    TAG_OP_LESSOREQUAL = 265,
    TAG_OP_LOGICALAND = 266,
    TAG_OP_LOGICALOR = 267,
    TAG_OP_NOTEQUAL = 268,
    TAG_OP_SHIFTLEFT = 269,
    TAG_OP_SHIFTRIGHT = 270,
    TAG_OP_CONDITION = 271,  // ? :, made by the parser only
    TAG_ASSIGN_ADD_EQUAL = 272,
    TAG_ASSIGN_SUB_EQUAL = 273,
    TAG_ASSIGN_MUL_EQUAL = 274,
    TAG_ASSIGN_DIV_EQUAL = 275,
    TAG_ASSIGN_SHIFTLEFT_EQUAL = 276,
    TAG_ASSIGN_SHIFTRIGHT_EQUAL = 277,
    TAG_ASSIGN_AND_EQUAL = 278,
    TAG_ASSIGN_OR_EQUAL = 279,
    TAG_CMD_ENTRY = 280,
    TAG_CMD_INCLUDE = 281,
    TAG_CMD_INPUT = 282,
    TAG_CMD_GROUP = 283,
    TAG_CMD_OUTPUT = 284,
    TAG_CMD_SEARCH_DIR = 285,
    TAG_CMD_STARTUP = 286,
    TAG_CMD_REGION_ALIAS = 287,
    TAG_CMD_ASSERT = 288,
    TAG_CMD_OUTPUT_ARCH = 289,
    TAG_CMD_HIDDEN = 290,
    TAG_CMD_PROVIDE = 291,
    TAG_CMD_PROVIDE_HIDDEN = 292,
    TAG_CMD_SECTIONS = 293,
    TAG_CMD_MEMORY = 294,
    TAG_CMD_PHDRS = 295,
    TAG_CMD_DEBUG = 296,
    TAG_CMD_OUT_SECTION = 297,  // reserved
    TAG_CMD_IN_SECTION = 298,   // reserved
    TAG_OSCMD_BYTE = 299,
    TAG_OSCMD_SHORT = 300,
    TAG_OSCMD_LONG = 301,
    TAG_OSCMD_QUAD = 302,
    TAG_OSCMD_FILL = 303,
    TAG_OSCMD_INPUT_SECTION_FLAGS = 304,
    TAG_OSTYPE_NOLOAD = 305,
    TAG_ISCMD_EXCLUDE_FILE = 306,
    TAG_KW_AT = 307,
    TAG_KW_AT_TO = 308,
    TAG_KW_SUBALIGN = 309,
    TAG_KW_ONLY_IF_RO = 310,
    TAG_KW_ONLY_IF_RW = 311,
    TAG_KW_FILEHDR = 312,
    TAG_KW_FLAGS = 313,
    TAG_KW_ALIGN_WITH_INPUT = 314,
    TAG_FUNC_ABSOLUTE = 315,
    TAG_FUNC_ADDR = 316,
    TAG_FUNC_ALIGN = 317,
    TAG_FUNC_ALIGNOF = 318,
    TAG_FUNC_DEFINED = 319,
    TAG_FUNC_LENGTH = 320,
    TAG_FUNC_LOADADDR = 321,
    TAG_FUNC_MAX = 322,
    TAG_FUNC_MIN = 323,
    TAG_FUNC_NEXT = 324,
    TAG_FUNC_ORIGIN = 325,
    TAG_FUNC_SEGMENT_START = 326,
    TAG_FUNC_SIZEOF = 327,
    // Second names of the same keywords.
    TAG_KW_ALIGN = TAG_FUNC_ALIGN,
    TAG_KW_LENGTH = TAG_FUNC_LENGTH,
    TAG_KW_ORIGIN = TAG_FUNC_ORIGIN,
    TAG_KW_PHDRS = TAG_CMD_PHDRS,
    TAG_FUNC_ASSERT = TAG_CMD_ASSERT,
  };

  Token(int tag, std::shared_ptr<Location> location);
  virtual ~Token() = default;

  static std::shared_ptr<Token> create(int tag, std::shared_ptr<Location> location);

  int tag() const { return tag_; }
  void set(int tag) { tag_ = tag; }
  const LocationSPtr& location() const { return location_; }

  virtual std::ostream& print(std::ostream& out) const;
  std::string asString() const;
  // "<file>:<line>:<col>: "
  std::ostream& printLocation(std::ostream& out) const;

protected:
  int tag_;
  LocationSPtr location_;  // where the token starts
};

class NumberToken : public Token {
public:
  NumberToken(int64_t value, ConstantView view, std::shared_ptr<Location> location);

  static std::shared_ptr<NumberToken> create(int64_t value, ConstantView view, std::shared_ptr<Location> location);
  static std::shared_ptr<NumberToken> createBinary(int64_t value, std::shared_ptr<Location> location);
  static std::shared_ptr<NumberToken> createOctal(int64_t value, std::shared_ptr<Location> location);
  static std::shared_ptr<NumberToken> createDecimal(int64_t value, std::shared_ptr<Location> location);
  static std::shared_ptr<NumberToken> createHexadecimal(int64_t value, std::shared_ptr<Location> location);

  int64_t value() const { return value_; }
  ConstantView view() const { return view_; }
  void set(int64_t value, ConstantView view) {
    value_ = value;
    view_ = view;
  }

  std::ostream& print(std::ostream& out) const override;

private:
  int64_t value_;
  ConstantView view_;
};

// An identifier, a quoted string (stringView) or the location counter.
class IdToken : public Token {
public:
  IdToken(int tag, const WordSPtr& word, bool stringView, const std::shared_ptr<Location>& location);

  static std::shared_ptr<IdToken> create(const WordSPtr& word, bool stringView,
                                         const std::shared_ptr<Location>& location);

  const WordSPtr& word() const { return word_; }
  bool stringView() const { return stringView_; }

  // The text, without quotes even for a quoted string.
  std::ostream& print(std::ostream& out) const override;

private:
  WordSPtr word_;
  bool stringView_;
};

// A raw run of characters, as MEMORY attributes are read.
class CharSequenceToken : public Token {
public:
  CharSequenceToken(const std::string& charSeq, std::shared_ptr<Location> location);

  static std::shared_ptr<CharSequenceToken> create(const std::string& charSeq, std::shared_ptr<Location> location);

  const std::string& charSeq() const { return charSeq_; }

  std::ostream& print(std::ostream& out) const override;

private:
  std::string charSeq_;
};

class KWToken : public Token {
public:
  KWToken(int tag, const WordSPtr& word, const std::shared_ptr<Location>& location);

  static std::shared_ptr<KWToken> create(int tag, const WordSPtr& word, const std::shared_ptr<Location>& location);

  const WordSPtr& word() const { return word_; }

  std::ostream& print(std::ostream& out) const override;

private:
  WordSPtr word_;
};

// The keyword's tag, or 0 when `text` is no keyword. Upper case only.
int keywordTag(const std::string& text);
// The spelling of a keyword tag, or null.
const char* keywordText(int tag);

}  // namespace qvld
