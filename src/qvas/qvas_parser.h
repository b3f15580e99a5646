// Statement parser of qv-as: the line loop, labels, directive dispatch, the
// directive handlers and the expression grammar.
//
//   start:  .long 1, 2 + x     ; a label, then a directive on the same line
//           .if SIZE > 4       ; conditional blocks nest on curTerminator
//           .endif
//
// The parser reads one token of look-ahead (mLook). Every handler is entered
// with the look-ahead on the first token after the directive's name and
// returns with it on the last token it used, as a rule the end of its line.
// A target parser derives from Parser and overrides the four hooks to accept
// machine commands and command marks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stack>
#include <string>

#include "qv_location.h"
#include "qvas_message_list.h"
#include "qvas_options.h"
#include "qvas_symbol.h"
#include "qvas_token.h"

namespace qvas {

// The tag of the line-end token.
constexpr int kNewLine = '\n';
// `text` in single quotes, as messages show names and tokens.
inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

class CompilationUnitData;
class Command;
class DataBlock;
class Directive;
class ENode;
class Expression;
class Instruction;
class Lexer;
class Section;
class TerminatedDirective;

class Parser {
public:
  // One open conditional block.
  struct Terminator {
    Terminator(qv::LocationSPtr location, const TerminatedDirective* td)
        : mLocation(std::move(location)), mTD(td) {}

    qv::LocationSPtr mLocation;           // where the block was opened
    const TerminatedDirective* mTD;       // the opening directive's table entry
    qv::LocationSPtr mElseLocation;       // the block's .else; empty until met
  };

  Parser(const Options* options, CompilationUnitData* cuData);
  virtual ~Parser();

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses the options' input file into the compilation unit.
  void parse();

protected:
  // Hooks a target parser overrides.
  virtual void eval__EOF__(qv::LocationSPtr location);
  virtual void evalLabel(const std::shared_ptr<IdToken>& id);
  virtual void evalMark(const std::shared_ptr<IdToken>& id);
  virtual void parseCommand(const Command* command, qv::LocationSPtr location);

  // Moving the look-ahead; none of these reports anything.
  void move();
  void move(int tag);
  void moven(int tag);

  // Checks of the look-ahead; each reports its own error.
  bool isNewLine();
  bool isNotTag(int tag, const std::string& name);
  bool isNotComma();
  bool isNotString();
  bool isNotSymbol();
  void checkAndMovenPast(int tag, const std::string& name);

  // Statement level.
  void startParse(const std::string& fileName);
  void evalId();
  // `name` is the directive's name token.
  void parseDirective(const Directive* directive, const Token& name);
  void parseTerminatedDirective(const TerminatedDirective* directive, const qv::LocationSPtr& location);

  // Symbol values: a position inside a data block, made into an expression.
  void setLabelValue(Section* section, Symbol* symbol, const qv::Location& location);

  // The "take its absolute value" step of the directives: calculates `e`
  // against *ABS*; false (with the error recorded) unless it is a number there.
  bool absoluteValue(Expression* e, int64_t* value, bool enableReal = false, bool* isReal = nullptr);

  MessageList& messages();

  // Section, alignment, space and fill directives.
  void parseSectionDirective(const Directive* directive, qv::LocationSPtr location);
  void parseSubsectionDirective(qv::LocationSPtr location);
  void parseAlignDirective(bool isPower, qv::LocationSPtr location);
  void parseSpaceDirective(const Directive* directive, qv::LocationSPtr location);
  void parseFillDirective(const Directive* directive, qv::LocationSPtr location);

  // Data, symbol and diagnostic directives.
  void parseInitMemoryDirective(const Directive* directive);
  void parseExpressionList(uint32_t width);
  bool takePlainNumbers(uint32_t width);
  bool addPlainNumber(uint32_t width);
  bool addSymbolValue(uint32_t width);
  void addValue(uint32_t width, std::unique_ptr<Expression> e);
  void parseStringList(uint32_t width, bool nullTerminated);
  void parseSleb128Directive();
  void parseUleb128Directive();
  void parseLcommDirective();
  void parseCommDirective();
  void parseSizeDirective();
  void parseTypeDirective();
  void parseBindDirectiveArguments(SymbolBind bind);
  void parseGlobalDirective();
  void parseLocalDirective();
  void parseWeakDirective();
  void parseSetDirective();
  void parseEquivDirective();
  void parseErrDirective();
  void parseErrorDirective();
  void parseFailDirective();
  void parseWarningDirective();
  void parsePrintDirective();

  // Includes, conditional assembly and debug-line directives.
  void parseIncludeDirective(qv::LocationSPtr location);
  void parseIfd(bool isDef);
  void parseIfb(bool isBlank);
  void parseIfeqs(bool isEqual);
  void parseIfe(const Directive* directive);
  std::shared_ptr<IdToken> skipToStatementWord();
  void skipConditionalBlock();
  void skipToCurrentTerminator();
  void skipDirective(const Directive* directive, qv::LocationSPtr location);
  void parseElseDirective(const Directive* directive, qv::LocationSPtr location);
  void parseEndifDirective(qv::LocationSPtr location);
  void parseFileDirective();
  void parseLocDirective(qv::LocationSPtr location);

  // Expression grammar. parseExpression gives the empty expression (0) at an
  // end of line or a comma, and null after a reported syntax error.
  std::unique_ptr<Expression> parseExpression();
  std::unique_ptr<Expression> getEmptyExpression(qv::LocationSPtr location);
  std::shared_ptr<ENode> term4();
  std::shared_ptr<ENode> unaryFactor();
  std::shared_ptr<ENode> factor();
  // Counts one more operator or parenthesis of the expression being parsed;
  // true (with the error reported once) when the expression grows past the
  // bound that keeps its tree and the recursions over it shallow.
  bool isExpressionTooComplex();
  // The binary levels up to `maxLevel` (1 binds tightest; 4 takes every binary operator).
  std::shared_ptr<ENode> binaryLevel(int maxLevel);
  std::shared_ptr<ENode> binaryTail(std::shared_ptr<ENode> tree, int maxLevel);

  const Options* mOptions;
  CompilationUnitData* mCuData;
  std::unique_ptr<Lexer> mLexer;
  std::shared_ptr<Token> mLook;
  Section* mCurSection;
  Section* mAbsSection;
  bool isExprSyntaxValid;
  std::stack<Terminator> curTerminator;
  // Include nesting depth of every file opened by .include, keyed by its
  // index in the file-name table (the input file, absent, has depth 0).
  std::map<uint32_t, uint32_t> mIncludeDepth;
  // Operators and parentheses of the expression being parsed.
  uint32_t mExprNodeCount = 0;
  // The first operand of the next expression when it was read before the
  // expression was known to go on; parseExpression starts with it.
  std::shared_ptr<ENode> mPendingFactor;
  // Whether the expression being parsed names a symbol.
  bool mExprHasSymbol = false;
  // The name of the one directive the lexer handles itself.
  const qv::WordSPtr mAliasWord;

private:
  // The instruction (command or directive) `name` names; null for none.
  const Instruction* findInstruction(const qv::WordSPtr& name);

  struct InstructionCacheEntry {
    const qv::Word* word = nullptr;  // words live as long as the unit's word map
    const Instruction* instruction = nullptr;
  };
  static constexpr size_t kInstructionCacheSize = 64;
  InstructionCacheEntry mInstructionCache[kInstructionCacheSize];

  // Shared steps of the directive handlers.
  uint64_t parseSubsectionNumber();
  void parseNamedSectionDirective(qv::LocationSPtr location);
  void warnOfNamedFlags(qv::LocationSPtr location, const std::string& name);
  SectionFlag parseSectionFlags();
  SectionType parseSectionType();
  uint32_t parseEntitySize();
  bool parseCommonNameAndSize(std::shared_ptr<IdToken>& name, std::unique_ptr<Expression>& size,
                              uint32_t& sizeValue);
  void reserveBssStorage(Symbol* symbol, uint32_t size, uint32_t align, qv::LocationSPtr location);
  void parseLebDirective(bool isSigned);
  void parseSymbolValueDirective(bool isEquiv);
  std::unique_ptr<Expression> foldedDefinition(std::unique_ptr<Expression> e);
  void parseMessageDirective(bool isError);
  bool evalIfeCondition(const Directive* directive);
  bool noteElseDirective(const Directive* directive, qv::LocationSPtr location);
  void moveToNextLine();
  std::shared_ptr<IdToken> parseNameAndComma();
  Symbol* parseSymbolAndComma();
  uint64_t parseNonNegativeValue(const char* negativeMessage);
  bool parseOptionalOperand(std::unique_ptr<Expression>& operand);
};

}  // namespace qvas
