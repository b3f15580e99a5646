// Parser core: the line loop, labels, dispatch of names to commands and
// directives, and the look-ahead helpers every handler shares.
//
//   loop:   .long 1        ; label "loop", then the directive .long
//   x := y                 ; a mark: rejected here, accepted by a target parser
//   42                     ; error: junk at end of line, first unrecognized token is '42'
#include "qvas_parser.h"

#include <string>

#include "qv_assert.h"
#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_helpers.h"
#include "qvas_lexer.h"
#include "qvas_section.h"

namespace qvas {

// Runs the statement loop over one source: startParse opens it in the lexer, then each round reads
// a token and hands a name to evalId, which settles whether it is a label, a mark, a command or a
// directive. All handlers share the look-ahead mLook and leave it on the last token they used,
// because the next round begins with a move. Errors are recorded in the unit's message list and
// the rest of the line is skipped, so parsing goes on to TAG_EOD. The unit must be able to supply
// the .text and *ABS* sections before a parser is built.
Parser::Parser(const Options* options, CompilationUnitData* cuData)
    : mOptions(options),
      mCuData(cuData),
      mLexer(std::make_unique<Lexer>(&cuData->wordMap, &cuData->messageList)),
      mCurSection(cuData->sectab->get(cuData->wordMap.get(".text"))),
      mAbsSection(cuData->sectab->get(cuData->wordMap.get("*ABS*"))),
      isExprSyntaxValid(true),
      mAliasWord(cuData->wordMap.get(".alias")) {
  QV_ASSERT(mCurSection != nullptr, "current section not defined");
  QV_ASSERT(mAbsSection != nullptr && mAbsSection->isAbs(), "absolute section not defined");
}

// Defined here because the header only declares Lexer, and destroying the unique_ptr needs the
// complete type.
Parser::~Parser() = default;

void Parser::parse() { startParse(mOptions->inputFileName); }

MessageList& Parser::messages() { return mCuData->messageList; }

// ---------------------------------------------------------------------------
// Moving the look-ahead. A look-ahead of TAG_EOD never changes again, so the
// skipping moves stop there as well as on TAG_EOF.

void Parser::move() { mLook = mLexer->scan(); }

// Stays put when the look-ahead already has the tag. For a tag other than kNewLine the search runs
// across line ends, which moven does not do.
void Parser::move(int tag) {
  while (mLook->tag() != tag && mLook->tag() != Token::TAG_EOF && mLook->tag() != Token::TAG_EOD) move();
}

void Parser::moven(int tag) {
  // Stopping at the line end confines the search for a missing tag to the current statement.
  while (mLook->tag() != tag && mLook->tag() != kNewLine && mLook->tag() != Token::TAG_EOF &&
         mLook->tag() != Token::TAG_EOD)
    move();
}

// ---------------------------------------------------------------------------
// Checks of the look-ahead.

bool Parser::isNewLine() {
  if (mLook->tag() == kNewLine) return true;
  // The message has to be built before the move, which replaces mLook.
  messages().addError(mLook->location(), "extra tokens at end of line from token " + quoted(mLook->asString()));
  move(kNewLine);
  return false;
}

// True means that the check failed and the error is already recorded, so a caller only has to
// recover. The look-ahead does not move in either case.
bool Parser::isNotTag(int tag, const std::string& name) {
  if (mLook->tag() == tag) return false;
  messages().addError(mLook->location(), "expected " + name + ", got " + quoted(mLook->asString()));
  return true;
}

bool Parser::isNotComma() { return isNotTag(',', "comma"); }

bool Parser::isNotString() {
  if (mLook->tag() == Token::TAG_STRING) return false;
  messages().addError(mLook->location(), "expected double quoted string, got " + quoted(mLook->asString()));
  return true;
}

bool Parser::isNotSymbol() {
  if (mLook->tag() == Token::TAG_ID) return false;
  messages().addError(mLook->location(), "expected symbol name, got " + quoted(mLook->asString()));
  return true;
}

void Parser::checkAndMovenPast(int tag, const std::string& name) {
  // With ',' expected and `y , z` ahead, the error names y, moven stops on the comma and the last
  // move leaves z current. If the line has no comma, the look-ahead stays on the line end.
  if (isNotTag(tag, name)) moven(tag);
  if (mLook->tag() == tag) move();
}

// ---------------------------------------------------------------------------
// Statements.

void Parser::startParse(const std::string& fileName) {
  // On failure the lexer has recorded the error, and mLook is still unset because nothing was
  // scanned.
  if (!mLexer->insertFile(fileName)) return;
  do {
    move();
    switch (mLook->tag()) {
      case kNewLine:
      case Token::TAG_EOD:
        break;
      case Token::TAG_EOF:
        // This may be the end of an included file only, so the loop goes on with the including
        // source; TAG_EOD is what ends it.
        eval__EOF__(mLook->location());
        break;
      case Token::TAG_ID:
        evalId();
        break;
      default:
        messages().addError(mLook->location(),
                            "junk at end of line, first unrecognized token is " + quoted(mLook->asString()));
        move(kNewLine);
        break;
    }
  } while (mLook->tag() != Token::TAG_EOD);
}

void Parser::evalId() {
  QV_ASSERT(mLook && mLook->tag() == Token::TAG_ID, "invalid identifier token");
  // The token is held here because the next scan replaces mLook.
  const auto id = std::static_pointer_cast<IdToken>(mLook);

  if (id->word() == mAliasWord) {
    // The lexer must take over before another token is scanned, since an alias value is the raw
    // text of the line. A plain move would already consume the alias's name.
    mLook = mLexer->formAndSetAliasValue();
    if (mLook->tag() == kNewLine) return;
  } else {
    move();
  }

  if (mLook->tag() == ':') {
    // The ':' stays current and the next round of startParse moves past it, so in `loop: .long 1`
    // the directive is read as a statement of its own.
    evalLabel(id);
    return;
  }
  if (mLook->tag() == Token::TAG_MARK) {
    evalMark(id);
    return;
  }

  // The search comes after the tests for ':' and marks, so a label may carry the name of a
  // directive or command.
  const Instruction* instruction = findInstruction(id->word());
  if (instruction == nullptr) {
    messages().addError(id->location(), "junk at end of line, first unrecognized token is " + quoted(id->asString()));
    move(kNewLine);
  } else {
    // The name table gives the CMD_ tags only to commands and the .if tags
    // only to terminated directives, so the tag tells the class.
    const Instruction::Tag tag = instruction->tag();
    // These tests rest on the order of the enum: tags from CMD_ARG0 upwards are commands, and
    // DRV_IFDEF through DRV_IFLT open blocks. A new tag must be placed in the range of its class,
    // or the unchecked static_cast picks the wrong type.
    if (tag >= Instruction::CMD_ARG0)
      parseCommand(static_cast<const Command*>(instruction), id->location());
    else if (tag >= Instruction::DRV_IFDEF && tag <= Instruction::DRV_IFLT)
      parseTerminatedDirective(static_cast<const TerminatedDirective*>(instruction), id->location());
    else
      parseDirective(static_cast<const Directive*>(instruction), *id);
  }
}

// The instruction table does not change while a unit is parsed, and the
// same few names start nearly every line: a small cache keyed by the word's
// serial saves a search of the table per statement.
const Instruction* Parser::findInstruction(const qv::WordSPtr& name) {
  // Serials 5 and 69 share entry 5, as 69 % 64 is 5, and evict each other. That costs a repeated
  // search but gives no wrong result, because the word itself is compared. A null result is cached
  // as well.
  InstructionCacheEntry& entry = mInstructionCache[name->serial() % kInstructionCacheSize];
  if (entry.word != name.get()) {
    entry.word = name.get();
    entry.instruction = mCuData->arch->getInstruction(*name);
  }
  return entry.instruction;
}

void Parser::parseDirective(const Directive* directive, const Token& name) {
  // Data directives, the bulk of most sources, do not need the directive's
  // position: its shared record is made only for the others.
  if (directive->tag() == Instruction::DRV_INITMEMORY) {
    parseInitMemoryDirective(directive);
    return;
  }
  const qv::LocationSPtr location = name.location();
  switch (directive->tag()) {
    case Instruction::DRV_SECTION: parseSectionDirective(directive, location); break;
    case Instruction::DRV_SUBSECTION: parseSubsectionDirective(location); break;
    case Instruction::DRV_INCLUDE: parseIncludeDirective(location); break;
    case Instruction::DRV_ALIGN: parseAlignDirective(false, location); break;
    case Instruction::DRV_P2ALIGN: parseAlignDirective(true, location); break;
    case Instruction::DRV_EQU:
    case Instruction::DRV_SET: parseSetDirective(); break;
    case Instruction::DRV_EQUIV: parseEquivDirective(); break;
    case Instruction::DRV_END:
      // The rest of this source, this line included, is dropped; the move
      // yields the file's final end of line, and its TAG_EOF closes it.
      mLexer->end();
      move();
      break;
    case Instruction::DRV_ERR: parseErrDirective(); break;
    case Instruction::DRV_ERROR: parseErrorDirective(); break;
    case Instruction::DRV_FAIL: parseFailDirective(); break;
    case Instruction::DRV_WARNING: parseWarningDirective(); break;
    case Instruction::DRV_PRINT: parsePrintDirective(); break;
    case Instruction::DRV_GLOBAL: parseGlobalDirective(); break;
    case Instruction::DRV_LOCAL: parseLocalDirective(); break;
    case Instruction::DRV_WEAK: parseWeakDirective(); break;
    case Instruction::DRV_SIZE: parseSizeDirective(); break;
    case Instruction::DRV_TYPE: parseTypeDirective(); break;
    case Instruction::DRV_SPACE: parseSpaceDirective(directive, location); break;
    case Instruction::DRV_FILL: parseFillDirective(directive, location); break;
    case Instruction::DRV_SLEB128: parseSleb128Directive(); break;
    case Instruction::DRV_ULEB128: parseUleb128Directive(); break;
    case Instruction::DRV_LCOMM: parseLcommDirective(); break;
    case Instruction::DRV_COMM: parseCommDirective(); break;
    case Instruction::DRV_ELSE:
    case Instruction::DRV_ELSEIF: parseElseDirective(directive, location); break;
    case Instruction::DRV_ENDIF: parseEndifDirective(location); break;
    case Instruction::DRV_FILE: parseFileDirective(); break;
    case Instruction::DRV_LOC: parseLocDirective(location); break;
    // A directive tag added to the table needs a case above; the tags that open conditional blocks
    // go through parseTerminatedDirective instead.
    default: QV_ASSERT(false, "unhandled directive");
  }
}

void Parser::parseTerminatedDirective(const TerminatedDirective* directive,
                                      const qv::LocationSPtr& location) {
  // The block is pushed before its condition is parsed, so the handler runs with its own block on
  // top of the stack.
  curTerminator.emplace(location, directive);
  switch (directive->tag()) {
    case Instruction::DRV_IFDEF: parseIfd(true); break;
    case Instruction::DRV_IFNDEF: parseIfd(false); break;
    case Instruction::DRV_IFB: parseIfb(true); break;
    case Instruction::DRV_IFNB: parseIfb(false); break;
    case Instruction::DRV_IFEQS: parseIfeqs(true); break;
    case Instruction::DRV_IFNES: parseIfeqs(false); break;
    // The remaining .if forms share one handler, which gets the directive so that it can tell
    // which condition to test.
    default: parseIfe(directive); break;
  }
}

// ---------------------------------------------------------------------------
// Base hooks.

void Parser::eval__EOF__(qv::LocationSPtr location) {
  // Blocks opened in an including file stay open.
  while (!curTerminator.empty() && curTerminator.top().mLocation->file == location->file) {
    // This reference points into the stack and is dead after the pop, so it must not be used below
    // that. Blocks are reported from the innermost outwards.
    const Terminator& block = curTerminator.top();
    const std::string name = block.mTD->asString();
    messages().addError(location, "unexpected end of file in " + name);
    messages().addNote(block.mLocation, "here is the start of " + name, location->throughLine);
    curTerminator.pop();
  }
}

void Parser::evalLabel(const std::shared_ptr<IdToken>& id) {
  QV_ASSERT(mCurSection != nullptr, "invalid section");
  Symbol* const symbol = mCuData->symtab->getSymbol(id->word());
  // A symbol not yet marked constant can still take its value here. For one that is, the error is
  // reported and the earlier value stays in force.
  if (!symbol->isConstant()) {
    setLabelValue(mCurSection, symbol, id->where());
    return;
  }
  std::string text = "symbol " + quoted(id->asString()) + " is already defined at line ";
  const Expression* previous = symbol->value();
  const qv::LocationSPtr where = previous != nullptr ? previous->location() : nullptr;
  text += std::to_string(where ? where->line : 0);
  if (where && where->file != id->location()->file) text += " in " + where->fileName();
  messages().addError(id->location(), text);
}

void Parser::evalMark(const std::shared_ptr<IdToken>& id) {
  // The look-ahead is already on the mark, so the error is placed on the saved name in front of
  // it.
  messages().addError(id->location(), "junk at end of line, first unrecognized token is " + quoted(id->asString()));
  move(kNewLine);
}

void Parser::parseCommand(const Command* command, qv::LocationSPtr location) {
  messages().addError(location, "junk at end of line, unknown command " + quoted(command->asString()));
  move(kNewLine);
}

// ---------------------------------------------------------------------------
// Symbol values.

void Parser::setLabelValue(Section* section, Symbol* symbol, const qv::Location& location) {
  QV_ASSERT(section != nullptr && symbol != nullptr, "null pointer");
  // This flag is what makes evalLabel reject a second label of the same name.
  symbol->setIsConstant(true);
  const DataBlock* block = section->currentDataBlock();
  QV_ASSERT(block != nullptr, "null pointer");
  // The value is the block's address at this moment, so the label has to be set before the rest of
  // its line is parsed: in `a: .long 1`, a marks the place before the directive is handled.
  symbol->setLabelValue(block, static_cast<int64_t>(block->assemblingAddress()), location);
}

bool Parser::absoluteValue(Expression* e, int64_t* value, bool enableReal, bool* isReal) {
  return AbsoluteExpression(mAbsSection, mCuData->symtab.get(), messages(), e, enableReal, value, isReal);
}

}  // namespace qvas
