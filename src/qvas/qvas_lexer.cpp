// The assembler's lexer: tokens, comments, line continuations, the
// end-of-file handshake and the expansion of aliases.
#include "qvas_lexer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <sstream>
#include <utility>

namespace qvas {

// The states of a string between its quotes; the last four hold a pending
// numeric escape.
enum class Lexer::StringState { PLAIN, ESCAPE, HEX_START, HEX_1, OCTAL_1, OCTAL_2 };

namespace {

using AliasSPtr = std::shared_ptr<qv::Alias>;

// Character classes of the bytes, as bits; end codes are in no class.
enum : uint8_t { kSpace = 1, kLetter = 2, kDecimal = 4, kPlainInString = 8 };

struct CharClasses {
  uint8_t bits[256];
  // Value of a digit in any radix up to 36; 0xFF for other characters.
  uint8_t digit[256];

  CharClasses() : bits(), digit() {
    for (int c = 0; c < 256; ++c) {
      digit[c] = 0xFF;
      if (c != '"' && c != '\\' && c != '\n') bits[c] |= kPlainInString;
    }
    bits[int(' ')] |= kSpace;
    bits[int('\t')] |= kSpace;
    bits[int('\r')] |= kSpace;
    for (int c = 'a'; c <= 'z'; ++c) {
      bits[c] |= kLetter;
      bits[c - 'a' + 'A'] |= kLetter;
      digit[c] = digit[c - 'a' + 'A'] = static_cast<uint8_t>(c - 'a' + 10);
    }
    bits[int('.')] |= kLetter;
    bits[int('_')] |= kLetter;
    for (int c = '0'; c <= '9'; ++c) {
      bits[c] |= kDecimal;
      digit[c] = static_cast<uint8_t>(c - '0');
    }
  }
};

const CharClasses kClasses;

// The classes of a character code or of a byte of the source buffer.
uint8_t classOf(int32_t c) { return c >= -128 ? kClasses.bits[static_cast<uint8_t>(c)] : 0; }
uint8_t classOf(char c) { return kClasses.bits[static_cast<uint8_t>(c)]; }

bool isWhiteSpace(int32_t c) { return (classOf(c) & kSpace) != 0; }
bool isLetter(int32_t c) { return (classOf(c) & kLetter) != 0; }
bool isDecimal(int32_t c) { return (classOf(c) & kDecimal) != 0; }
bool isWordChar(int32_t c) { return (classOf(c) & (kLetter | kDecimal)) != 0; }
// The value of `c` as a digit of `base`; -1 when it is none.
int digitIn(int32_t c, int base) {
  const int value = c >= -128 ? kClasses.digit[static_cast<uint8_t>(c)] : 0xFF;
  return value < base ? value : -1;
}
bool isOctal(int32_t c) { return c >= '0' && c <= '7'; }
bool isHex(int32_t c) { return digitIn(c, 16) >= 0; }
bool isChar(int32_t c) { return c >= -128; }

// The end of the run of bytes in `classes` that starts at `begin`.
const char* runEnd(const char* begin, const char* end, uint8_t classes) {
  while (begin != end && (classOf(*begin) & classes) != 0) ++begin;
  return begin;
}

// The code a backslash escape stands for; unknown escapes stand for themselves.
int32_t escapeCode(int32_t c) {
  switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return c;
  }
}

// The tag of the two-character operator `first` `second`; 0 when they make none.
int twoCharOperator(int32_t first, int32_t second) {
  switch (first) {
    case '!': return second == '=' ? Token::TAG_NOTEQUAL : 0;
    case '&': return second == '&' ? Token::TAG_LOGICALAND : 0;
    case '+': return second == '+' ? Token::TAG_INCREMENT : 0;
    case ':': return second == '=' ? Token::TAG_MARK : 0;
    case '<':
      return second == '=' ? Token::TAG_LESSOREQUAL
             : second == '>' ? Token::TAG_NOTEQUAL
             : second == '<' ? Token::TAG_SHIFTLEFT
                             : 0;
    case '=': return second == '=' ? Token::TAG_EQUAL : 0;
    case '>':
      return second == '=' ? Token::TAG_GREATEROREQUAL : second == '>' ? Token::TAG_SHIFTRIGHT : 0;
    case '|': return second == '|' ? Token::TAG_LOGICALOR : 0;
    default: return 0;
  }
}

struct Radix {
  char letter;  // after the leading 0, compared without case
  int base;
  ConstantView view;
};

const Radix kPrefixedRadixes[] = {
    {'x', 16, cvHEXADECIMAL},
    {'b', 2, cvBINARY},
};

// The radix that the letter after a leading '0' names, or null.
const Radix* prefixedRadix(int32_t letter) {
  for (const Radix& r : kPrefixedRadixes)
    if (r.letter == letter) return &r;
  return nullptr;
}

const char kReadErrorText[] = "can't read data from file";
const char kEofInEscape[] = "end of file in escape character; '\\0' inserted";
const char kEofInString[] = "end of file in string; '\"' inserted";
const char kNewlineInString[] = "unterminated string; newline inserted";

// Decimal conversion in the C locale, whatever locale the process runs in.
double toDouble(const std::string& text, bool& ok) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(begin, &end, cLocale);
  bool overflow = errno == ERANGE && std::isinf(value);
  ok = end == begin + text.size() && !overflow;
  return value;
}

int64_t bitsOf(double value) {
  int64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// value = value * radix + digit in 64 bits; true when that cut higher bits.
bool addDigit(uint64_t& value, uint64_t radix, unsigned digit) {
  const bool cut = __builtin_mul_overflow(value, radix, &value);
  return __builtin_add_overflow(value, uint64_t{digit}, &value) || cut;
}

std::string octal(unsigned value) {
  std::ostringstream out;
  out << std::oct << value;
  return out.str();
}

}  // namespace

Lexer::Lexer(WordMap* wordMap, MessageList* messageList)
    : wordMap_(wordMap), messageList_(messageList), isLastNewLineReturned_(false), enableAliasTable_(true) {}

bool Lexer::insertFile(const std::string& name) { return insertFile(name, nullptr); }

bool Lexer::insertFile(const std::string& name, const LocationSPtr& where) {
  errStr_.clear();
  if (!Reader::insertFile(name)) {
    messageList_->addError(where != nullptr ? where : here(), lastError());
    return false;
  }
  // The new file gets its own end-of-file handshake; the including file's
  // state comes back when the new file's TAG_EOF is delivered.
  savedNewLineReturned_.push_back({srcStack_.size(), isLastNewLineReturned_});
  isLastNewLineReturned_ = false;
  return true;
}

LocationSPtr Lexer::here() const { return sharedLocation(location()); }

LocationSPtr Lexer::sharedLocation(const qv::Location& where) {
  return std::allocate_shared<qv::Location>(qv::PoolAllocator<qv::Location>(), where);
}

std::shared_ptr<Token> Lexer::scan() {
  for (;;) {
    if (isWhiteSpace(look())) skipWhiteSpace();
    const qv::Location loc = location();
    int32_t c = look();
    if (!isChar(c)) return scanEnd(loc);
    if (isLetter(c)) {
      if (std::shared_ptr<Token> token = scanIdentifier(loc)) return token;
      continue;  // an alias text was pushed
    }
    if (isDecimal(c)) return scanNumber(loc);
    switch (c) {
      case '"':
        getChar();
        return scanString(loc);
      case '\'':
        getChar();
        return scanCharConstant(loc);
      case ';':
        skipToEndOfLine();
        continue;
      case '/':
        getChar();
        if (look() == '*') {
          getChar();
          skipMultiLineComment();
          continue;
        }
        if (look() == '/') {
          skipToEndOfLine();
          continue;
        }
        return makeToken<Token>('/', loc);
      case '\\':
        if (skipLineContinuation()) continue;
        return makeToken<Token>('\\', loc);
      default:
        return scanOperator(loc);
    }
  }
}

// Runs of characters are taken from the reader's buffer at once where it
// has them; getChar takes the rest one by one.
void Lexer::skipWhiteSpace() {
  while (isWhiteSpace(look())) {
    // Most blanks are single: step over one before looking for a run.
    getChar();
    if (!isWhiteSpace(look())) return;
    const Span run = ahead();
    const char* end = runEnd(run.begin, run.end, kSpace);
    if (end != run.begin) skipAhead(static_cast<size_t>(end - run.begin));
    getChar();
  }
}

void Lexer::skipToEndOfLine() {
  while (isChar(look()) && look() != '\n') {
    const Span run = ahead();
    const size_t size = static_cast<size_t>(run.end - run.begin);
    const void* lineEnd = size != 0 ? std::memchr(run.begin, '\n', size) : nullptr;
    const size_t taken =
        lineEnd != nullptr ? static_cast<size_t>(static_cast<const char*>(lineEnd) - run.begin) : size;
    if (taken != 0) skipAhead(taken);
    getChar();
  }
}

void Lexer::skipMultiLineComment() {
  for (;;) {
    int32_t c = look();
    if (c == END_OF_FILE) {
      messageList_->addWarning(here(), "end of file in multiline comment; '*/' inserted");
      return;
    }
    if (!isChar(c)) return;
    getChar();
    if (c != '*') continue;
    while (look() == '*') getChar();
    if (look() == '/') {
      getChar();
      return;
    }
  }
}

// At a backslash: passes over it, any carriage returns and a line end.
// Without the line end the character after the backslash stays current.
bool Lexer::skipLineContinuation() {
  getChar();
  while (look() == '\r') getChar();
  if (look() != '\n') return false;
  getChar();
  return true;
}

// End codes: a line end is made up for every end of file, then TAG_EOF.
// A read error is reported once and then ends the source like an end of file.
std::shared_ptr<Token> Lexer::scanEnd(const qv::Location& loc) {
  if (look() == END_OF_DATA) return makeToken<Token>(Token::TAG_EOD, loc);
  if (!isLastNewLineReturned_) {
    if (look() == END_OF_ERROR) messageList_->addError(sharedLocation(loc), isError() ? lastError() : kReadErrorText);
    isLastNewLineReturned_ = true;
    return makeToken<Token>('\n', loc);
  }
  getChar();
  isLastNewLineReturned_ = false;
  while (!savedNewLineReturned_.empty() && savedNewLineReturned_.back().first > srcStack_.size()) {
    isLastNewLineReturned_ = savedNewLineReturned_.back().second;
    savedNewLineReturned_.pop_back();
  }
  return makeToken<Token>(Token::TAG_EOF, loc);
}

std::shared_ptr<Token> Lexer::scanOperator(const qv::Location& loc) {
  const int32_t first = look();
  getChar();
  if (const int tag = twoCharOperator(first, look())) {
    getChar();
    return makeToken<Token>(tag, loc);
  }
  return makeToken<Token>(first, loc);
}

// The word at the current character, valid until the next character is
// read. A word that ends inside the reader's buffer is seen there in place;
// others are collected into word_.
std::string_view Lexer::collectWord() {
  const Span run = ahead();
  const char* end = runEnd(run.begin, run.end, kLetter | kDecimal);
  const char* begin = currentInBuffer();
  if (end != run.end && begin != nullptr && begin + 1 == run.begin) {
    // The whole word is in the buffer and stays there while the character
    // after it becomes current.
    if (end != run.begin) skipAhead(static_cast<size_t>(end - run.begin));
    getChar();
    return std::string_view(begin, static_cast<size_t>(end - begin));
  }
  word_.clear();
  while (isWordChar(look())) {
    word_ += static_cast<char>(look());
    const Span more = ahead();
    const char* stop = runEnd(more.begin, more.end, kLetter | kDecimal);
    if (stop != more.begin) {
      word_.append(more.begin, stop);
      skipAhead(static_cast<size_t>(stop - more.begin));
    }
    getChar();
  }
  return word_;
}

// Returns the identifier, or null when the name was an alias whose text is
// now being read.
std::shared_ptr<Token> Lexer::scanIdentifier(const qv::Location& loc) {
  // Without alias texts being read there are no expansions to finish.
  const bool expanding = !expansions_.empty();
  if (expanding) dropFinishedExpansions();
  const std::string_view text = collectWord();
  std::vector<AliasSPtr> tail;
  if (expanding) tail = dropFinishedExpansions();
  if (text.size() == 1 && text[0] == '.') return makeToken<Token>('.', loc);

  WordSPtr word = wordMap_->get(text);
  if (enableAliasTable_ && !alias.empty()) {
    auto found = alias.find(word);
    if (found != alias.end() && expandAlias(found->second, word->lexeme(), loc, std::move(tail))) return nullptr;
  }
  return makeToken<IdToken>(std::move(word), loc);
}

bool Lexer::readPlainOperand(const char*& p, const char* end, uint64_t& value, ConstantView& view) {
  if (*p == '\'') {
    // One plain character; escapes and line ends take the tokens' way.
    if (end - p < 2 || p[1] == '\\' || p[1] == '\n') return false;
    value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(p[1])));
    view = cvLITERAL;
    p += 2;
    return true;
  }
  if (!isDecimal(*p)) return false;
  const char* digits = p;
  int base = 10;
  view = cvDECIMAL;
  if (*p == '0') {
    if (end - p < 2) return false;
    const char letter = static_cast<char>(p[1] | 0x20);
    if (const Radix* radix = prefixedRadix(letter)) {
      base = radix->base;
      view = radix->view;
      digits = p + 2;
    } else if (isOctal(p[1])) {
      base = 8;
      view = cvOCTAL;
      digits = p + 1;
    } else if (letter == 'f') {
      return false;  // a real number
    } else {
      value = 0;
      p += 1;
      return true;
    }
  }
  value = 0;
  const char* q = digits;
  for (int digit; q != end && (digit = digitIn(*q, base)) >= 0; ++q)
    if (addDigit(value, static_cast<uint64_t>(base), static_cast<unsigned>(digit))) return false;
  if (q == digits) return false;
  p = q;
  return true;
}

bool Lexer::takePlainNumber(PlainNumber& number) {
  if (!expansions_.empty()) return false;
  const Span run = ahead();
  const char* const current = currentInBuffer();
  if (current == nullptr || run.begin != current + 1) return false;
  const char* const end = run.end;
  const char* const start = runEnd(current, end, kSpace);
  const char* p = start;
  const bool negative = p != end && *p == '-';
  if (negative) p = runEnd(p + 1, end, kSpace);
  uint64_t value = 0;
  ConstantView view = cvDECIMAL;
  if (p == end || !readPlainOperand(p, end, value, view)) return false;
  p = runEnd(p, end, kSpace);
  if (p == end) return false;
  if (*p == ',') {
    if (++p == end) return false;
    number.endsLine = false;
  } else if (*p == '\n' || *p == ';') {
    number.endsLine = true;
  } else {
    return false;
  }
  number.where = location();
  number.where.col += static_cast<uint32_t>(start - current);
  // "-n" folds to the number 0 - n, which folding shows in hexadecimal.
  number.value = static_cast<int64_t>(negative ? 0 - value : value);
  number.view = negative ? cvHEXADECIMAL : view;
  skipAhead(static_cast<size_t>(p - current));
  return true;
}

bool Lexer::expandAlias(const AliasSPtr& use, const std::string& name, const qv::Location& loc,
                        std::vector<AliasSPtr> tail) {
  if (isExpanding(use, tail)) {
    messageList_->addError(sharedLocation(loc), "alias usage loop encountered at '" + name + "'");
    return false;
  }
  if (loc.throughLine != expansionLine_) {
    expansionLine_ = loc.throughLine;
    expandedBytes_ = 0;
    expansionCut_ = false;
  }
  expandedBytes_ += use->value.size();
  if (expandedBytes_ > kMaxLineExpansion) {
    if (!expansionCut_)
      messageList_->addError(sharedLocation(loc), "alias expansion of this line exceeds " +
                                                      std::to_string(kMaxLineExpansion) + " bytes at '" + name +
                                                      "'");
    expansionCut_ = true;
    return false;
  }
  insertAlias(use, true);
  expansions_.push_back(Expansion{use, std::move(tail)});
  return true;
}

// Forgets the expansions whose texts are used up and returns them with the
// expansions they were holding: when called right after a name was read,
// these are the texts that ended in that name.
std::vector<AliasSPtr> Lexer::dropFinishedExpansions() {
  std::vector<AliasSPtr> finished;
  while (!expansions_.empty() && expansions_.back().alias->applyed == 0) {
    Expansion& last = expansions_.back();
    finished.push_back(last.alias);
    finished.insert(finished.end(), last.heldTail.begin(), last.heldTail.end());
    expansions_.pop_back();
  }
  return finished;
}

// An alias is still expanding while its text is read, and also while the
// alias that its text ended in is expanding (a text ending in a name hands
// its expansion on to that name).
bool Lexer::isExpanding(const AliasSPtr& use, const std::vector<AliasSPtr>& tail) const {
  auto holds = [&use](const std::vector<AliasSPtr>& list) {
    return std::find(list.begin(), list.end(), use) != list.end();
  };
  if (use->applyed > 0 || holds(tail)) return true;
  for (const Expansion& expansion : expansions_)
    if (holds(expansion.heldTail)) return true;
  return false;
}

std::shared_ptr<Token> Lexer::scanNumber(const qv::Location& loc) {
  int base = 10;
  ConstantView view = cvDECIMAL;
  if (look() == '0') {
    getChar();
    int32_t letter = isChar(look()) ? (look() | 0x20) : look();
    if (letter == 'f') {
      getChar();
      return scanReal(loc);
    }
    if (const Radix* radix = prefixedRadix(letter)) {
      getChar();
      base = radix->base;
      view = radix->view;
    } else if (isOctal(look())) {
      base = 8;
      view = cvOCTAL;
    } else {
      return NumberToken::create(0, cvDECIMAL, loc);
    }
  }
  bool tooLarge = false;
  uint64_t value = 0;
  if (base == 10) {
    value = scanDecimalDigits(tooLarge);
  } else {
    const uint64_t radix = static_cast<uint64_t>(base);
    for (int digit = digitIn(look(), base); digit >= 0; digit = digitIn(look(), base)) {
      tooLarge |= addDigit(value, radix, static_cast<unsigned>(digit));
      const Span run = ahead();
      const char* end = run.begin;
      for (; end != run.end && (digit = digitIn(*end, base)) >= 0; ++end)
        tooLarge |= addDigit(value, radix, static_cast<unsigned>(digit));
      if (end != run.begin) skipAhead(static_cast<size_t>(end - run.begin));
      getChar();
    }
  }
  // The low 64 bits are kept.
  if (tooLarge) messageList_->addWarning(sharedLocation(loc), "number too large; truncated");
  return NumberToken::create(static_cast<int64_t>(value), view, loc);
}

// The value of the decimal digits from the current character on; the low 64
// bits, with `tooLarge` set when higher ones were cut.
uint64_t Lexer::scanDecimalDigits(bool& tooLarge) {
  uint64_t value = 0;
  auto digitAt = [this] { return static_cast<unsigned>(look() - '0'); };  // >= 10 for any other character
  for (unsigned digit = digitAt(); digit < 10; digit = digitAt()) {
    tooLarge |= addDigit(value, 10, digit);
    const Span run = ahead();
    const char* end = run.begin;
    for (; end != run.end && (digit = static_cast<unsigned>(*end - '0')) < 10; ++end)
      tooLarge |= addDigit(value, 10, digit);
    if (end != run.begin) skipAhead(static_cast<size_t>(end - run.begin));
    getChar();
  }
  return value;
}

// After "0f": [sign] digits [. digits] [e [sign] digits]; a '+' is dropped.
std::shared_ptr<Token> Lexer::scanReal(const qv::Location& loc) {
  enum State { START, SIGNED, INTEGER, FRACTION, EXPONENT, EXPONENT_SIGNED, EXPONENT_DIGITS };
  std::string text;
  State state = START;
  for (;;) {
    int32_t c = look();
    bool sign = c == '+' || c == '-';
    bool exponent = c == 'e' || c == 'E';
    State next;
    if (state == START && sign) next = SIGNED;
    else if ((state == START || state == SIGNED || state == INTEGER) && isDecimal(c)) next = INTEGER;
    else if ((state == START || state == SIGNED || state == INTEGER) && c == '.') next = FRACTION;
    else if (state == FRACTION && isDecimal(c)) next = FRACTION;
    else if ((state == INTEGER || state == FRACTION) && exponent) next = EXPONENT;
    else if (state == EXPONENT && sign) next = EXPONENT_SIGNED;
    else if (state >= EXPONENT && isDecimal(c)) next = EXPONENT_DIGITS;
    else break;
    if (c != '+') text += static_cast<char>(c);
    state = next;
    getChar();
  }

  double value = 0.0;
  if (!text.empty()) {
    bool ok = false;
    value = toDouble(text, ok);
    if (!ok) {
      bool negative = text[0] == '-';
      messageList_->addWarning(
          sharedLocation(loc), text + " is out of range; truncated to " + (negative ? "-inf." : "+inf."));
      value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
  }
  return NumberToken::create(bitsOf(value), cvREAL, loc);
}

// After the opening quote. A pending octal or hexadecimal value is appended
// when a character outside its digits follows; that character is then taken
// as plain text, so a double quote ends the string and a backslash starts
// the next escape.
std::shared_ptr<Token> Lexer::scanString(const qv::Location& loc) {
  std::string str;
  StringState state = StringState::PLAIN;
  unsigned pending = 0;

  for (;;) {
    int32_t c = look();
    if (!isChar(c)) {
      endStringAtEnd(str, state, pending);
      break;
    }
    if (state >= StringState::HEX_START) {
      if (takeEscapeDigit(str, state, pending, c)) {
        getChar();
        continue;
      }
      str += static_cast<char>(pending & 0xFF);
      state = StringState::PLAIN;
    }
    if (state == StringState::ESCAPE) {
      startEscape(str, state, pending, c);
    } else if (c == '"') {
      getChar();
      break;
    } else if (c == '\\') {
      state = StringState::ESCAPE;
    } else {
      if (c == '\n') messageList_->addWarning(here(), kNewlineInString);
      str += static_cast<char>(c);
      // The plain characters after it in one go.
      const Span run = ahead();
      const char* end = runEnd(run.begin, run.end, kPlainInString);
      if (end != run.begin) {
        str.append(run.begin, end);
        skipAhead(static_cast<size_t>(end - run.begin));
      }
    }
    getChar();
  }
  return makeToken<StringToken>(std::move(str), loc);
}

// The character after a backslash: a single-character escape, or the start
// of a hexadecimal or octal one.
void Lexer::startEscape(std::string& str, StringState& state, unsigned& pending, int32_t c) {
  if (c == 'x' || c == 'X') {
    pending = 0;
    state = StringState::HEX_START;
  } else if (isOctal(c)) {
    pending = static_cast<unsigned>(digitIn(c, 8));
    state = StringState::OCTAL_1;
  } else {
    str += static_cast<char>(escapeCode(c));
    state = StringState::PLAIN;
  }
}

// Takes `c` as the next digit of a pending numeric escape; false when it is
// none, and the escape ends before it.
bool Lexer::takeEscapeDigit(std::string& str, StringState& state, unsigned& pending, int32_t c) {
  bool hex = state == StringState::HEX_START || state == StringState::HEX_1;
  if (hex ? !isHex(c) : !isOctal(c)) return false;
  unsigned digit = static_cast<unsigned>(digitIn(c, 16));
  switch (state) {
    case StringState::HEX_START:
      pending = digit;
      state = StringState::HEX_1;
      break;
    case StringState::HEX_1:
      str += static_cast<char>(pending * 16 + digit);
      state = StringState::PLAIN;
      break;
    case StringState::OCTAL_1:
      pending = pending * 8 + digit;
      state = StringState::OCTAL_2;
      break;
    default: {
      unsigned full = pending * 8 + digit;
      if (pending >= 32)
        messageList_->addWarning(here(), "value in string \\" + octal(full) + " truncated to \\" +
                                             octal(full & 0xFF));
      str += static_cast<char>(full & 0xFF);
      state = StringState::PLAIN;
      break;
    }
  }
  return true;
}

// The source ended inside a string: a pending escape is completed, and at
// an end of file the missing parts are reported.
void Lexer::endStringAtEnd(std::string& str, StringState state, unsigned pending) {
  bool endOfFile = look() == END_OF_FILE;
  if (state == StringState::ESCAPE) {
    if (endOfFile) messageList_->addWarning(here(), kEofInEscape);
    str += '\0';
  } else if (state != StringState::PLAIN) {
    str += static_cast<char>(pending & 0xFF);
  }
  if (endOfFile) messageList_->addWarning(here(), kEofInString);
}

// After the quote: one character or one escape, no closing quote.
std::shared_ptr<Token> Lexer::scanCharConstant(const qv::Location& loc) {
  bool escape = look() == '\\';
  if (escape) getChar();
  int32_t c = look();
  int64_t value = 0;
  if (c == END_OF_FILE) {
    messageList_->addWarning(here(), escape ? kEofInEscape
                                            : "end of file after an one-character quote; '\\0' inserted");
  } else if (isChar(c)) {
    if (c == '\n')
      messageList_->addWarning(here(), "a newline after an one-character quote is taken as a literal character");
    value = escape ? (c == '0' ? 0 : escapeCode(c)) : c;
    getChar();
  }
  return NumberToken::create(value, cvLITERAL, loc);
}

std::shared_ptr<Token> Lexer::formAndSetAliasValue() {
  enableAliasTable_ = false;
  std::shared_ptr<Token> token = scan();
  if (token->tag() != Token::TAG_ID) {
    if (token->tag() == '\n') messageList_->addError(here(), "expected alias name, got '<END OF LINE>'");
    enableAliasTable_ = true;
    return token;
  }
  std::string value;
  if (collectAliasValue(value)) defineAlias(std::static_pointer_cast<IdToken>(token), value);
  enableAliasTable_ = true;
  return scan();
}

// Collects the rest of the line as alias text. Strings and character
// constants are copied as written so that their escapes are resolved once,
// when the alias is used. False when reading failed.
bool Lexer::collectAliasValue(std::string& value) {
  skipWhiteSpace();
  for (;;) {
    int32_t c = look();
    if (c == '\n' || c == END_OF_FILE || c == END_OF_DATA) return true;
    if (!isChar(c)) return false;
    if (c == ';') {
      skipToEndOfLine();
      continue;
    }
    if (c == '"') {
      copyString(value);
      continue;
    }
    if (c == '\'') {
      copyCharConstant(value);
      continue;
    }
    getChar();
    if (c == '/' && look() == '/') {
      skipToEndOfLine();
    } else if (c == '/' && look() == '*') {
      getChar();
      skipMultiLineComment();
      value += ' ';
    } else if (c == '\\') {
      copyBackslash(value);
    } else {
      value += static_cast<char>(c);
    }
  }
}

// After a backslash of the alias text: a line end behind it (carriage
// returns allowed between) continues the text in the next line as one
// space; otherwise the backslash stays. True when it stayed.
bool Lexer::copyBackslash(std::string& value) {
  std::string crs;
  while (look() == '\r') {
    crs += '\r';
    getChar();
  }
  if (look() == '\n') {
    getChar();
    value += ' ';
    return false;
  }
  value += '\\' + crs;
  return true;
}

// A character constant is copied as written, so that a quote or a
// semicolon as its character does not count as a string or a comment.
void Lexer::copyCharConstant(std::string& value) {
  value += '\'';
  getChar();
  if (look() == '\\') {
    getChar();
    if (!copyBackslash(value)) return;
  }
  // A line end here belongs to the line, not to the constant.
  if (isChar(look()) && look() != '\n') {
    value += static_cast<char>(look());
    getChar();
  }
}

// Copies a string as written, through its closing quote. A line end inside
// it is kept as the escape \n (it warns as when the string is scanned), and
// the copy is always closed, so the string ends within the alias text.
void Lexer::copyString(std::string& value) {
  value += '"';
  getChar();
  for (;;) {
    int32_t c = look();
    if (!isChar(c)) break;
    if (c == '\n') messageList_->addWarning(here(), kNewlineInString);
    getChar();
    if (c == '"') {
      value += '"';
      return;
    }
    if (c == '\n') {
      value += "\\n";
      continue;
    }
    value += static_cast<char>(c);
    if (c != '\\') continue;
    int32_t escaped = look();
    if (!isChar(escaped)) {
      if (escaped == END_OF_FILE) messageList_->addWarning(here(), kEofInEscape);
      value += '0';
      break;
    }
    value += escaped == '\n' ? 'n' : static_cast<char>(escaped);
    getChar();
  }
  if (look() == END_OF_FILE) messageList_->addWarning(here(), kEofInString);
  value += '"';
}

void Lexer::defineAlias(const std::shared_ptr<IdToken>& name, const std::string& value) {
  AliasSPtr& record = alias[name->word()];
  if (!record) {
    record = std::make_shared<qv::Alias>();
  } else {
    std::string spelling = name->word()->lexeme();
    messageList_->addWarning(name->location(), "alias '" + spelling + "' is redefined");
    messageList_->addNote(record->location,
                          "this is the location of the previous alias '" + spelling + "' definition",
                          name->location()->throughLine);
  }
  record->location = name->location();
  record->value = value;
  // A text still being read keeps its count: the source reading it has its
  // own copy of the old text and lowers the count when it ends.
}

}  // namespace qvas
