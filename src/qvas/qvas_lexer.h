// The assembler's lexer: source text in, tokens out.
//
//   .alias N 4 ; element count
//   loop: .word N*2, 0x1F, 'a, "ok\n"
//
// Identifiers are interned through the unit's word map; aliases (one-line
// text macros defined by `.alias`) are expanded in place where they are used.
// Each end of file arrives as a line end followed by TAG_EOF, then reading
// goes on in the including source; TAG_EOD repeats once nothing is left.
// Lexical problems go to the message list; none stops reading.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv_reader.h"
#include "qv_word_map.h"
#include "qvas_message_list.h"
#include "qvas_token.h"

namespace qvas {

using qv::WordMap;

class Lexer : public qv::Reader {
public:
  // Keyed in the words' creation order.
  using TAlias = std::map<WordSPtr, std::shared_ptr<qv::Alias>, qv::WordLess>;

  Lexer(WordMap* wordMap, MessageList* messageList);

  // Opens a source file; a failure is recorded as an error at the current
  // position, or at `where` (the .include line: the lexer has moved past it).
  bool insertFile(const std::string& name) override;
  bool insertFile(const std::string& name, const LocationSPtr& where);
  std::shared_ptr<Token> scan();
  // Called just after ".alias": defines the alias from the rest of the line
  // and returns the token that follows (the line end).
  std::shared_ptr<Token> formAndSetAliasValue();

  const TAlias& aliases() const { return alias; }

  // A data element that is a plain number, as takePlainNumber reads it.
  struct PlainNumber {
    int64_t value;
    ConstantView view;
    qv::Location where;
    bool endsLine;  // the line's end (or its comment) follows and is current
  };
  // Right after a ',' token of a data list: takes the next element straight
  // from the source when it is a plain number (decimal, hexadecimal, binary
  // or octal digits, or a character constant, maybe after a '-') followed
  // by ',' (taken too) or by the line's end (left current), all in the
  // reader's buffer. The value, view and place are those that the tokens
  // and the expression would give. False, with nothing taken, for anything
  // else: the tokens' way reads it.
  bool takePlainNumber(PlainNumber& number);

private:
  // An alias text pushed by the lexer, with the aliases whose texts ended in
  // the use of its name: their expansion goes on through this one.
  struct Expansion {
    std::shared_ptr<qv::Alias> alias;
    std::vector<std::shared_ptr<qv::Alias>> heldTail;
  };

  LocationSPtr here() const;
  // A shared record of `where`, for a message.
  static LocationSPtr sharedLocation(const qv::Location& where);
  void skipWhiteSpace();
  void skipToEndOfLine();
  void skipMultiLineComment();
  bool skipLineContinuation();

  std::shared_ptr<Token> scanEnd(const qv::Location& loc);
  std::shared_ptr<Token> scanOperator(const qv::Location& loc);
  std::shared_ptr<Token> scanIdentifier(const qv::Location& loc);
  std::shared_ptr<Token> scanNumber(const qv::Location& loc);
  std::shared_ptr<Token> scanReal(const qv::Location& loc);
  uint64_t scanDecimalDigits(bool& tooLarge);
  std::shared_ptr<Token> scanString(const qv::Location& loc);
  enum class StringState;
  void startEscape(std::string& str, StringState& state, unsigned& pending, int32_t c);
  bool takeEscapeDigit(std::string& str, StringState& state, unsigned& pending, int32_t c);
  void endStringAtEnd(std::string& str, StringState state, unsigned pending);
  std::shared_ptr<Token> scanCharConstant(const qv::Location& loc);

  std::string_view collectWord();
  // The number or character constant at `p` (before `end`) and its view;
  // `p` moves past it. False when it is anything else, or too large.
  static bool readPlainOperand(const char*& p, const char* end, uint64_t& value, ConstantView& view);
  bool expandAlias(const std::shared_ptr<qv::Alias>& use, const std::string& name,
                   const qv::Location& loc, std::vector<std::shared_ptr<qv::Alias>> tail);
  std::vector<std::shared_ptr<qv::Alias>> dropFinishedExpansions();
  bool isExpanding(const std::shared_ptr<qv::Alias>& use,
                   const std::vector<std::shared_ptr<qv::Alias>>& tail) const;

  bool collectAliasValue(std::string& value);
  bool copyBackslash(std::string& value);
  void copyCharConstant(std::string& value);
  void copyString(std::string& value);
  void defineAlias(const std::shared_ptr<IdToken>& name, const std::string& value);

  WordMap* wordMap_;
  MessageList* messageList_;
  bool isLastNewLineReturned_;
  bool enableAliasTable_;
  TAlias alias;
  std::vector<Expansion> expansions_;
  // Alias text read on one source line: aliases that use each other several
  // times grow a line exponentially, so its expansion is bounded.
  static constexpr uint64_t kMaxLineExpansion = 1 << 20;
  uint32_t expansionLine_ = 0;  // running line number the count is for
  uint64_t expandedBytes_ = 0;
  bool expansionCut_ = false;  // the bound was reported for this line
  std::string word_;  // the word being scanned, kept to reuse its storage
  // The handshake state of each including file while an included one is
  // read, with the stack depth at which the included file stands.
  std::vector<std::pair<size_t, bool>> savedNewLineReturned_;
};

}  // namespace qvas
