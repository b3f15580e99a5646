// Script tokens, the keyword table and how each token prints itself.
#include "qvld_token.h"

#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>

#include "qv_assert.h"

namespace qvld {

namespace {

// Maps words to keyword tags and tags back to text, and builds and prints the script tokens. One
// table serves both directions: keywordTag looks in a hash map filled from it, keywordText scans
// it. Token::print asks tagText, which falls back on keywordText, and after that prints the tag as
// a character or a number. The derived classes print their own content instead, and asString
// reaches the right version through the virtual call.
struct Keyword {
  const char* text;
  int tag;
};

// In the order of entry; AT> is reached only through AT followed by '>'.
const Keyword kKeywords[] = {
    {"ENTRY", Token::TAG_CMD_ENTRY},
    {"INCLUDE", Token::TAG_CMD_INCLUDE},
    {"INPUT", Token::TAG_CMD_INPUT},
    {"GROUP", Token::TAG_CMD_GROUP},
    {"OUTPUT", Token::TAG_CMD_OUTPUT},
    {"SEARCH_DIR", Token::TAG_CMD_SEARCH_DIR},
    {"STARTUP", Token::TAG_CMD_STARTUP},
    {"REGION_ALIAS", Token::TAG_CMD_REGION_ALIAS},
    {"ASSERT", Token::TAG_CMD_ASSERT},
    {"DEBUG", Token::TAG_CMD_DEBUG},
    {"OUTPUT_ARCH", Token::TAG_CMD_OUTPUT_ARCH},
    {"HIDDEN", Token::TAG_CMD_HIDDEN},
    {"PROVIDE", Token::TAG_CMD_PROVIDE},
    {"PROVIDE_HIDDEN", Token::TAG_CMD_PROVIDE_HIDDEN},
    {"SECTIONS", Token::TAG_CMD_SECTIONS},
    {"MEMORY", Token::TAG_CMD_MEMORY},
    {"PHDRS", Token::TAG_CMD_PHDRS},
    {"BYTE", Token::TAG_OSCMD_BYTE},
    {"SHORT", Token::TAG_OSCMD_SHORT},
    {"LONG", Token::TAG_OSCMD_LONG},
    {"QUAD", Token::TAG_OSCMD_QUAD},
    {"FILL", Token::TAG_OSCMD_FILL},
    {"INPUT_SECTION_FLAGS", Token::TAG_OSCMD_INPUT_SECTION_FLAGS},
    {"NOLOAD", Token::TAG_OSTYPE_NOLOAD},
    {"EXCLUDE_FILE", Token::TAG_ISCMD_EXCLUDE_FILE},
    {"AT", Token::TAG_KW_AT},
    {"AT>", Token::TAG_KW_AT_TO},
    {"SUBALIGN", Token::TAG_KW_SUBALIGN},
    {"ONLY_IF_RO", Token::TAG_KW_ONLY_IF_RO},
    {"ONLY_IF_RW", Token::TAG_KW_ONLY_IF_RW},
    {"FILEHDR", Token::TAG_KW_FILEHDR},
    {"FLAGS", Token::TAG_KW_FLAGS},
    {"ALIGN_WITH_INPUT", Token::TAG_KW_ALIGN_WITH_INPUT},
    {"ABSOLUTE", Token::TAG_FUNC_ABSOLUTE},
    {"ADDR", Token::TAG_FUNC_ADDR},
    {"ALIGN", Token::TAG_FUNC_ALIGN},
    {"ALIGNOF", Token::TAG_FUNC_ALIGNOF},
    {"DEFINED", Token::TAG_FUNC_DEFINED},
    {"LENGTH", Token::TAG_FUNC_LENGTH},
    {"LOADADDR", Token::TAG_FUNC_LOADADDR},
    {"MAX", Token::TAG_FUNC_MAX},
    {"MIN", Token::TAG_FUNC_MIN},
    {"NEXT", Token::TAG_FUNC_NEXT},
    {"ORIGIN", Token::TAG_FUNC_ORIGIN},
    {"SEGMENT_START", Token::TAG_FUNC_SEGMENT_START},
    {"SIZEOF", Token::TAG_FUNC_SIZEOF},
};

// Built once per process, at the first word read.
const std::unordered_map<std::string, int>& keyWordMap() {
  // C++ runs this initialiser once even when threads race to it, and the map is const afterwards,
  // so lookups need no lock.
  static const std::unordered_map<std::string, int> map = [] {
    std::unordered_map<std::string, int> m;
    // emplace keeps the first entry of a spelling, so a duplicate added to the table later would
    // be ignored here.
    for (const Keyword& k : kKeywords) m.emplace(k.text, k.tag);
    return m;
  }();
  return map;
}

// Texts of the tags that stand on plain tokens.
const char* tagText(int tag) {
  switch (tag) {
    // Tag 10 is the line feed character; without this case print would write a real line break
    // into the message.
    case 10: return "<END OF LINE>";
    case Token::TAG_EOD: return "<END OF DATA>";
    case Token::TAG_EOF: return "<END OF FILE>";
    case Token::TAG_ERROR: return "<END OF ERROR>";
    case Token::TAG_OP_EQUAL: return "==";
    case Token::TAG_OP_GREATEROREQUAL: return ">=";
    case Token::TAG_OP_LESSOREQUAL: return "<=";
    case Token::TAG_OP_LOGICALAND: return "&&";
    case Token::TAG_OP_LOGICALOR: return "||";
    case Token::TAG_OP_NOTEQUAL: return "!=";
    case Token::TAG_OP_SHIFTLEFT: return "<<";
    case Token::TAG_OP_SHIFTRIGHT: return ">>";
    case Token::TAG_OP_CONDITION: return "?:";
    case Token::TAG_ASSIGN_ADD_EQUAL: return "+=";
    case Token::TAG_ASSIGN_SUB_EQUAL: return "-=";
    case Token::TAG_ASSIGN_MUL_EQUAL: return "*=";
    case Token::TAG_ASSIGN_DIV_EQUAL: return "/=";
    case Token::TAG_ASSIGN_SHIFTLEFT_EQUAL: return "<<=";
    case Token::TAG_ASSIGN_SHIFTRIGHT_EQUAL: return ">>=";
    case Token::TAG_ASSIGN_AND_EQUAL: return "&=";
    case Token::TAG_ASSIGN_OR_EQUAL: return "|=";
    // Gives null for one-character tags and for tags such as TAG_ID that have no fixed spelling,
    // which tells print to go on to its next form.
    default: return keywordText(tag);
  }
}

}  // namespace

// The match is exact: "ALIGN" gives 317, "ALIGNED" gives 0. Keyword tags start at 280, so 0 cannot
// be mistaken for one.
int keywordTag(const std::string& text) {
  const auto& map = keyWordMap();
  auto it = map.find(text);
  return it == map.end() ? 0 : it->second;
}

// A tag with two names has one spelling, as TAG_KW_ALIGN and TAG_FUNC_ALIGN are both 317 and give
// "ALIGN". The result points to a string literal and must not be freed.
const char* keywordText(int tag) {
  for (const Keyword& k : kKeywords)
    if (k.tag == tag) return k.text;
  return nullptr;
}

Token::Token(int tag, std::shared_ptr<Location> location) : tag_(tag), location_(std::move(location)) {}

std::shared_ptr<Token> Token::create(int tag, std::shared_ptr<Location> location) {
  return std::make_shared<Token>(tag, std::move(location));
}

// The named texts must be tried first, because 10 also lies in the character range. Tag 317 prints
// ALIGN, 123 prints {, and a plain token of tag 261 prints <TOKEN 261>.
std::ostream& Token::print(std::ostream& out) const {
  if (const char* text = tagText(tag_)) return out << text;
  // Bytes above 127 have negative tags: -61 becomes byte 0xC3 again. Without the cast the stream
  // would print the number.
  if (tag_ >= -128 && tag_ <= 127) return out << static_cast<char>(tag_);
  // to_string keeps the tag decimal even if an earlier number left the stream in hexadecimal.
  return out << "<TOKEN " + std::to_string(tag_) + ">";
}

// A stream of its own keeps the radix change made by a NumberToken away from the caller's streams.
std::string Token::asString() const {
  std::ostringstream out;
  print(out);
  return out.str();
}

std::ostream& Token::printLocation(std::ostream& out) const {
  // The constructors accept a null location, so this is the first place that insists on one.
  QV_ASSERT(location_, "token without a location");
  return location_->print(out);
}

// The view affects only how the number prints; value_ is the same in any radix.
NumberToken::NumberToken(int64_t value, ConstantView view, std::shared_ptr<Location> location)
    : Token(TAG_NUMBER, std::move(location)), value_(value), view_(view) {}

std::shared_ptr<NumberToken> NumberToken::create(int64_t value, ConstantView view, std::shared_ptr<Location> location) {
  return std::make_shared<NumberToken>(value, view, std::move(location));
}

std::shared_ptr<NumberToken> NumberToken::createBinary(int64_t value, std::shared_ptr<Location> location) {
  return create(value, cvBINARY, std::move(location));
}

// With value 8 the token prints as 010.
std::shared_ptr<NumberToken> NumberToken::createOctal(int64_t value, std::shared_ptr<Location> location) {
  return create(value, cvOCTAL, std::move(location));
}

std::shared_ptr<NumberToken> NumberToken::createDecimal(int64_t value, std::shared_ptr<Location> location) {
  return create(value, cvDECIMAL, std::move(location));
}

std::shared_ptr<NumberToken> NumberToken::createHexadecimal(int64_t value, std::shared_ptr<Location> location) {
  return create(value, cvHEXADECIMAL, std::move(location));
}

std::ostream& NumberToken::print(std::ostream& out) const { return PrintConstantValue(out, value_, view_); }

// create always gives TAG_ID, so a token with another tag, such as TAG_DOT, needs this constructor
// or a later set().
IdToken::IdToken(int tag, const WordSPtr& word, bool stringView, const std::shared_ptr<Location>& location)
    : Token(tag, location), word_(word), stringView_(stringView) {
  // print dereferences word_ without a check of its own.
  QV_ASSERT(word, "word");
}

std::shared_ptr<IdToken> IdToken::create(const WordSPtr& word, bool stringView,
                                         const std::shared_ptr<Location>& location) {
  return std::make_shared<IdToken>(TAG_ID, word, stringView, location);
}

std::ostream& IdToken::print(std::ostream& out) const { return out << word_->lexeme(); }

CharSequenceToken::CharSequenceToken(const std::string& charSeq, std::shared_ptr<Location> location)
    : Token(TAG_CHARSEQ, std::move(location)), charSeq_(charSeq) {}

std::shared_ptr<CharSequenceToken> CharSequenceToken::create(const std::string& charSeq,
                                                             std::shared_ptr<Location> location) {
  return std::make_shared<CharSequenceToken>(charSeq, std::move(location));
}

// Quotes inside the sequence are not escaped, so the output is meant for reading, not for parsing
// again.
std::ostream& CharSequenceToken::print(std::ostream& out) const { return out << '"' << charSeq_ << '"'; }

// The tag comes from the caller and is not compared with the word, so the two must already agree.
KWToken::KWToken(int tag, const WordSPtr& word, const std::shared_ptr<Location>& location)
    : Token(tag, location), word_(word) {
  QV_ASSERT(word, "word");
}

std::shared_ptr<KWToken> KWToken::create(int tag, const WordSPtr& word, const std::shared_ptr<Location>& location) {
  return std::make_shared<KWToken>(tag, word, location);
}

// Prints the stored word, not the table's spelling; changing the tag with set() leaves this text
// as it was.
std::ostream& KWToken::print(std::ostream& out) const { return out << word_->lexeme(); }

}  // namespace qvld
