// Directives that change what is read, and the debug-line records:
//
//   .include "defs.inc"          ; read defs.inc in place of this line
//   .ifdef DEBUG                 ; conditional blocks nest
//   .elseif SIZE > 4
//   .else
//   .endif
//   .file 1 "prog.s"             ; SourceFile("prog.s", 1)
//   .loc 1 10 4 is_stmt 0        ; SourceLoc at the next byte of the section
//
// A false branch is skipped token by token: only directive names are looked
// at, so nested blocks are counted (never decided) and nothing in skipped
// lines is assembled, defined or included. The skipping loops are iterative,
// so deep nesting in the source costs no stack.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qv_location.h"
#include "qvas_architecture.h"
#include "qvas_compilation_unit_data.h"
#include "qvas_expression.h"
#include "qvas_handler.h"
#include "qvas_lexer.h"
#include "qvas_parser.h"
#include "qvas_section.h"
#include "qvas_source_info.h"

namespace qvas {

namespace {

// Deepest nesting of .include; a file that includes itself stops here.
const uint32_t kMaxIncludeDepth = 64;
// Most files .include may open in one assembly. The depth bound alone lets a
// file that includes itself twice open 2^64 files.
const size_t kMaxIncludeCount = 4096;


bool isEndOfSource(int tag) { return tag == Token::TAG_EOF || tag == Token::TAG_EOD; }

// A regular file only: opening a FIFO to test it would block.
bool canOpen(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// The path to open for `.include name`: the name as written when that opens,
// else the first include directory that holds it, else the name as written
// (whose failure the lexer then reports).
std::string findIncludeFile(const std::string& name, const std::vector<std::string>& includePath) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos || canOpen(name))
    return name;
  for (const std::string& dir : includePath) {
    const std::string path = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
    if (canOpen(path)) return path;
  }
  return name;
}

// Whether the `.if` family's condition holds for `value`.
bool conditionHolds(Instruction::Tag tag, int64_t value) {
  switch (tag) {
    case Instruction::DRV_IFEQ: return value == 0;
    case Instruction::DRV_IFGE: return value >= 0;
    case Instruction::DRV_IFGT: return value > 0;
    case Instruction::DRV_IFLE: return value <= 0;
    case Instruction::DRV_IFLT: return value < 0;
    default: return value != 0;  // .if, .ifne, .elseif
  }
}

// The options of `.loc`: three flags, then three valued options.
const char* const kLocOptions[] = {"basic_block", "prologue_end", "epilogue_begin",
                                   "is_stmt",     "isa",          "discriminator"};
const int kLocFlagCount = 3;
const int kLocOptionCount = 6;

}  // namespace

// ---------------------------------------------------------------------------
// Includes.

// `.include "file"`: the file is read in place of the rest of this line. The
// lexer pushes it on its reader, so the line loop goes on in it and comes
// back to the next line of this file when it ends.
void Parser::parseIncludeDirective(qv::LocationSPtr location) {
  if (mLook->tag() != Token::TAG_STRING) {
    messages().addError(mLook->location(),
                        "expected name of file in double qoutes; got " + quoted(mLook->asString()));
    move(kNewLine);
    return;
  }
  const std::string name = std::static_pointer_cast<StringToken>(mLook)->str();
  move();
  if (!isNewLine()) return;

  const auto including = mIncludeDepth.find(location->file);
  const uint32_t depth = (including == mIncludeDepth.end() ? 0 : including->second) + 1;
  if (depth > kMaxIncludeDepth) {
    messages().addError(location, "include nesting deeper than " + std::to_string(kMaxIncludeDepth) +
                                      " levels; " + quoted(name) + " not included");
    return;
  }
  if (mIncludeDepth.size() >= kMaxIncludeCount) {
    messages().addError(location, "more than " + std::to_string(kMaxIncludeCount) + " included files; " +
                                      quoted(name) + " not included");
    return;
  }
  const std::vector<std::string> noPath;
  const std::string path = findIncludeFile(name, mOptions != nullptr ? mOptions->includePath : noPath);
  // The outputs replace their files only at the end of a run that had no
  // error: refused here, the file read stays as it is.
  const std::string output = mOptions != nullptr ? outputNamedBy(*mOptions, path) : std::string();
  if (!output.empty()) {
    messages().addError(location, quoted(name) + " is the output file " + quoted(output) + "; not included");
    return;
  }
  if (mLexer->insertFile(path, location))
    mIncludeDepth[static_cast<uint32_t>(qv::FileNameVector::get().size() - 1)] = depth;
}

// ---------------------------------------------------------------------------
// Opening a conditional block; the block is already on curTerminator.

// `.ifdef` name, `.ifndef` name: whether the name has a value definition.
void Parser::parseIfd(bool isDef) {
  if (mLook->tag() != Token::TAG_ID) {
    messages().addError(mLook->location(), std::string("invalid identifier for ") +
                                               quoted(isDef ? ".ifdef" : ".ifndef"));
    skipConditionalBlock();
    return;
  }
  Symbol* const symbol = mCuData->symtab->getExistingSymbol(std::static_pointer_cast<IdToken>(mLook)->word());
  move();
  if (!isNewLine()) {
    skipConditionalBlock();
    return;
  }
  const bool defined = symbol && symbol->value() != nullptr;
  if (defined != isDef) skipConditionalBlock();
}

// `.ifb`, `.ifnb`: whether anything follows; the operand is never parsed.
void Parser::parseIfb(bool isBlank) {
  const bool blank = mLook->tag() == kNewLine;
  if (blank == isBlank)
    move(kNewLine);
  else
    skipConditionalBlock();
}

// `.ifeqs`, `.ifnes` "a", "b": byte-wise comparison of two strings.
void Parser::parseIfeqs(bool isEqual) {
  if (isNotString()) {
    skipConditionalBlock();
    return;
  }
  const std::string first = std::static_pointer_cast<StringToken>(mLook)->str();
  move();
  if (isNotComma()) {
    skipConditionalBlock();
    return;
  }
  move();
  if (isNotString()) {
    skipConditionalBlock();
    return;
  }
  const std::string second = std::static_pointer_cast<StringToken>(mLook)->str();
  move();
  if (!isNewLine() || (first == second) != isEqual) skipConditionalBlock();
}

// `.if` and its kin: an absolute expression compared with 0.
void Parser::parseIfe(const Directive* directive) {
  if (!evalIfeCondition(directive)) skipConditionalBlock();
}

// False, with the error reported, when the condition cannot be decided.
bool Parser::evalIfeCondition(const Directive* directive) {
  const std::unique_ptr<Expression> e = parseExpression();
  if (!e) return false;
  int64_t value = 0;
  if (!absoluteValue(e.get(), &value, true)) {
    messages().addError(e->location(), "non-constant expression in " + quoted(directive->asString()) + " statement");
    return false;
  }
  return isNewLine() && conditionHolds(directive->tag(), value);
}

// ---------------------------------------------------------------------------
// Skipping.

void Parser::moveToNextLine() {
  move(kNewLine);
  if (mLook->tag() == kNewLine) move();
}

// The first word of the next statement in skipped lines, taken from the
// input: lines that start with no word are passed over, and so are labels,
// which do not hide the directive after them. Null at the end of the source.
std::shared_ptr<IdToken> Parser::skipToStatementWord() {
  while (!isEndOfSource(mLook->tag())) {
    if (mLook->tag() != Token::TAG_ID) {
      moveToNextLine();
      continue;
    }
    auto name = std::static_pointer_cast<IdToken>(mLook);
    move();
    if (mLook->tag() != ':' && mLook->tag() != Token::TAG_MARK) return name;
    move();
  }
  return nullptr;
}

// Skips a false branch up to the block's next `.else` or taken `.elseif`
// (whose lines are then assembled), its `.endif`, or the end of its file.
void Parser::skipConditionalBlock() {
  const size_t depth = curTerminator.size();
  moveToNextLine();
  while (const auto name = skipToStatementWord()) {
    const auto* directive = dynamic_cast<const Directive*>(mCuData->arch->getInstruction(*name->word()));
    if (directive == nullptr) {
      moveToNextLine();
      continue;
    }
    if (directive->tag() == Instruction::DRV_ELSE) {
      curTerminator.top().mElseLocation = name->location();
      isNewLine();
      return;
    }
    if (directive->tag() == Instruction::DRV_ELSEIF) {
      if (evalIfeCondition(directive)) return;
      moveToNextLine();  // a false .elseif starts a new false branch
      continue;
    }
    skipDirective(directive, mLook->location());
    if (curTerminator.size() < depth || isEndOfSource(mLook->tag())) return;
    moveToNextLine();
  }
  if (mLook->tag() == Token::TAG_EOF) eval__EOF__(mLook->location());
}

// Skips the rest of the innermost block after its taken branch, counting
// the blocks nested in it, up to its `.endif` or the end of its file.
void Parser::skipToCurrentTerminator() {
  if (curTerminator.empty()) return;
  const size_t depth = curTerminator.size();
  move();
  while (const auto name = skipToStatementWord()) {
    const Instruction* instruction = mCuData->arch->getInstruction(*name->word());
    if (const auto* nested = dynamic_cast<const TerminatedDirective*>(instruction)) {
      curTerminator.emplace(name->location(), nested);
      move(kNewLine);
    } else if (const auto* directive = dynamic_cast<const Directive*>(instruction)) {
      if (directive->tag() == Instruction::DRV_ELSE || directive->tag() == Instruction::DRV_ELSEIF)
        noteElseDirective(directive, name->location());
      else
        skipDirective(directive, name->location());
      if (curTerminator.size() < depth) return;
    }
    moveToNextLine();
  }
  if (mLook->tag() == Token::TAG_EOF) eval__EOF__(mLook->location());
}

// A directive met while skipping: only the block structure counts.
void Parser::skipDirective(const Directive* directive, qv::LocationSPtr location) {
  if (const auto* nested = dynamic_cast<const TerminatedDirective*>(directive)) {
    curTerminator.emplace(location, nested);
    move(kNewLine);
    skipToCurrentTerminator();
    return;
  }
  switch (directive->tag()) {
    case Instruction::DRV_ENDIF: parseEndifDirective(location); break;
    case Instruction::DRV_ELSE:
    case Instruction::DRV_ELSEIF: parseElseDirective(directive, location); break;
    default: move(kNewLine); break;
  }
}

// ---------------------------------------------------------------------------
// Continuing and closing a block.

// `.else` or `.elseif` after an assembled branch: the rest of the block is skipped.
void Parser::parseElseDirective(const Directive* directive, qv::LocationSPtr location) {
  if (noteElseDirective(directive, location)) skipToCurrentTerminator();
}

// Checks an `.else`/`.elseif` against the innermost block and records the
// block's `.else`. False when there is no block to continue.
bool Parser::noteElseDirective(const Directive* directive, qv::LocationSPtr location) {
  if (curTerminator.empty() || curTerminator.top().mTD->terminatingTag() != Instruction::DRV_ENDIF) {
    messages().addError(location, quoted(directive->asString()) + " without matching '.if'");
    isNewLine();
    return false;
  }
  Terminator& block = curTerminator.top();
  const uint32_t line = location->throughLine;
  if (directive->tag() == Instruction::DRV_ELSEIF) {
    if (block.mElseLocation) {
      messages().addError(location, "'.elseif' after '.else'");
      messages().addNote(block.mElseLocation, "here is the previous '.else'", line);
      messages().addNote(block.mLocation, "here is the previous " + quoted(block.mTD->asString()), line);
    }
    move(kNewLine);
    return true;
  }
  if (block.mElseLocation) {
    messages().addError(location, "duplicate '.else'");
    messages().addNote(block.mElseLocation, "here is the previous  '.else'", line);
    messages().addNote(block.mLocation, "here is the previous  '.if'", line);
  } else {
    block.mElseLocation = location;
  }
  isNewLine();
  return true;
}

void Parser::parseEndifDirective(qv::LocationSPtr location) {
  if (curTerminator.empty() || curTerminator.top().mTD->terminatingTag() != Instruction::DRV_ENDIF)
    messages().addError(location, "'.endif' without matching '.if'");
  else
    curTerminator.pop();
  isNewLine();
}

// ---------------------------------------------------------------------------
// Debug-line records.

// `.file "name"` (recorded nowhere) or `.file` number [,] "name".
void Parser::parseFileDirective() {
  if (mLook->tag() == Token::TAG_STRING) {
    move();
    isNewLine();
    return;
  }
  std::unique_ptr<Expression> fileIndex = parseExpression();
  // After a bad number the end of the line is reported as the missing name.
  if (!fileIndex) move(kNewLine);
  if (mLook->tag() == ',') move();
  if (isNotString()) {
    move(kNewLine);
    return;
  }
  const std::string name = std::static_pointer_cast<StringToken>(mLook)->str();
  const qv::LocationSPtr nameLocation = mLook->location();
  move();
  isNewLine();
  // The line table stores names as C strings.
  if (name.find('\0') != std::string::npos) {
    messages().addError(nameLocation, "file name holds a NUL character");
    return;
  }
  mCuData->sourceInfoList->addSourceInfo(std::make_unique<SourceFile>(name, std::move(fileIndex)));
}

// `.loc` file [,] line [,] [column] [,] {option [,]}: a line-table row for
// the next byte of the current section.
void Parser::parseLocDirective(qv::LocationSPtr location) {
  // The option of the look-ahead token; -1 when it is none.
  const auto optionOf = [this]() {
    if (mLook->tag() != Token::TAG_ID) return -1;
    const WordSPtr word = std::static_pointer_cast<IdToken>(mLook)->word();
    for (int i = 0; i < kLocOptionCount; ++i)
      if (mCuData->wordMap.get(kLocOptions[i]) == word) return i;
    return -1;
  };
  const auto skipOptionalComma = [this]() {
    if (mLook->tag() == ',') move();
  };

  std::unique_ptr<Expression> fileIndex = parseExpression();
  if (!fileIndex) {
    move(kNewLine);
    return;
  }
  skipOptionalComma();
  std::unique_ptr<Expression> lineNumber = parseExpression();
  if (!lineNumber) {
    move(kNewLine);
    return;
  }
  skipOptionalComma();
  std::unique_ptr<Expression> column;
  if (optionOf() < 0) {
    column = parseExpression();
    if (!column) {
      move(kNewLine);
      return;
    }
    skipOptionalComma();
  }

  bool flags[kLocFlagCount] = {};
  std::unique_ptr<Expression> values[kLocOptionCount - kLocFlagCount];
  bool failed = false;
  while (!failed && mLook->tag() == Token::TAG_ID) {
    const int option = optionOf();
    if (option < 0) {
      messages().addError(mLook->location(),
                          "junk at end of line, first unrecognized token is " + quoted(mLook->asString()));
      move(kNewLine);
      failed = true;
    } else if (option < kLocFlagCount) {
      flags[option] = true;
      move();
    } else {
      move();
      std::unique_ptr<Expression>& value = values[option - kLocFlagCount];
      value = parseExpression();
      if (!value) {
        move(kNewLine);
        failed = true;
      }
    }
    skipOptionalComma();
  }
  isNewLine();
  if (failed) return;

  const DataBlock* block = mCurSection->currentDataBlock();
  auto here = std::make_shared<ENNode>(
      NumberToken::createDecimal(static_cast<int64_t>(block->assemblingAddress()), location), block);
  mCuData->sourceInfoList->addSourceInfo(std::make_unique<SourceLoc>(
      std::make_unique<Expression>(location, here), std::move(fileIndex), std::move(lineNumber), std::move(column),
      flags[0], flags[1], flags[2], std::move(values[0]), std::move(values[1]), std::move(values[2])));
}

}  // namespace qvas
