// Tokens of the assembler's lexer and how each prints itself.
#include "qvas_token.h"

#include <ostream>
#include <sstream>
#include <utility>

#include "qv_assert.h"
#include "qvas_type.h"

namespace qvas {

namespace {

// Texts of the tags from 256 up that stand on plain tokens; TAG_ID,
// TAG_NUMBER and TAG_STRING always have their own classes.
const char* tagText(int tag) {
  // Tag 10 is listed although it is a character, so that `print` shows a name instead of breaking
  // the line. A null result means the tag has no fixed text here.
  switch (tag) {
    case 10: return "<END OF LINE>";
    case Token::TAG_EOD: return "<END OF DATA>";
    case Token::TAG_EOF: return "<END OF FILE>";
    case Token::TAG_MARK: return ":=";
    case Token::TAG_EQUAL: return "==";
    case Token::TAG_GREATEROREQUAL: return ">=";
    case Token::TAG_LESSOREQUAL: return "<=";
    case Token::TAG_LOGICALAND: return "&&";
    case Token::TAG_LOGICALOR: return "||";
    case Token::TAG_NOTEQUAL: return "!=";
    case Token::TAG_SHIFTLEFT: return "<<";
    case Token::TAG_SHIFTRIGHT: return ">>";
    case Token::TAG_INCREMENT: return "++";
    default: return nullptr;
  }
}

// The reference points into the caller's shared record; the token constructors copy from it, so
// the token does not depend on that record afterwards.
const qv::Location& existing(const LocationSPtr& location) {
  QV_ASSERT(location, "token without a location");
  return *location;
}

}  // namespace

Token::Token(int tag, const LocationSPtr& location) : Token(tag, existing(location)) {}

// Each call allocates a fresh copy from the pool, so changing one result affects neither the token
// nor other results.
LocationSPtr Token::location() const {
  return std::allocate_shared<qv::Location>(qv::PoolAllocator<qv::Location>(), location_);
}

std::ostream& Token::print(std::ostream& out) const {
  // Must precede the character test, which would otherwise catch tag 10.
  if (const char* text = tagText(tag_)) return out << text;
  // Tag 58 prints ':', and a negative tag gives back its byte: -61 becomes 0xC3.
  if (tag_ >= -128 && tag_ <= 127) return out << static_cast<char>(tag_);
  out << "tag_ =" << tag_ << std::endl;
  QV_ASSERT(false, "wrong token");
  return out;
}

// `print` is virtual, so numbers, names and strings give their own text here.
std::string Token::asString() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

NumberToken::NumberToken(int64_t value, ConstantView view, const LocationSPtr& location)
    : NumberToken(value, view, existing(location)) {}

std::shared_ptr<NumberToken> NumberToken::create(int64_t value, ConstantView view,
                                                 const LocationSPtr& location) {
  // A single pooled allocation holds both the token and its reference count.
  return makeToken<NumberToken>(value, view, existing(location));
}

// The value is already converted; this and the next three only fix the view.
std::shared_ptr<NumberToken> NumberToken::createOctal(int64_t value, const LocationSPtr& location) {
  return create(value, cvOCTAL, location);
}

std::shared_ptr<NumberToken> NumberToken::createDecimal(int64_t value, const LocationSPtr& location) {
  return create(value, cvDECIMAL, location);
}

std::shared_ptr<NumberToken> NumberToken::createHexadecimal(int64_t value, const LocationSPtr& location) {
  return create(value, cvHEXADECIMAL, location);
}

// Pass the bits of the double, not a converted integer: 1.0 is 0x3FF0000000000000.
std::shared_ptr<NumberToken> NumberToken::createReal(int64_t value, const LocationSPtr& location) {
  return create(value, cvREAL, location);
}

std::ostream& NumberToken::print(std::ostream& out) const {
  PrintConstantValue(out, value_, view_);
  return out;
}

IdToken::IdToken(WordSPtr word, const qv::Location& location) : Token(TAG_ID, location), word_(std::move(word)) {
  // Tests the member, because the parameter has been moved from by now.
  QV_ASSERT(word_, "word");
}

IdToken::IdToken(WordSPtr word, const LocationSPtr& location) : IdToken(std::move(word), existing(location)) {}

std::ostream& IdToken::print(std::ostream& out) const { return word_->print(out); }

StringToken::StringToken(std::string str, const qv::Location& location)
    : Token(TAG_STRING, location), str_(std::move(str)) {}

StringToken::StringToken(const std::string& str, const LocationSPtr& location)
    : StringToken(str, existing(location)) {}

// A resolved line end inside the string therefore prints as a real line break between the quotes.
std::ostream& StringToken::print(std::ostream& out) const { return out << '"' << str_ << '"'; }

}  // namespace qvas
