// Script parser: symbol assignments and the commands outside SECTIONS
// (ENTRY, INCLUDE, INPUT, GROUP, SEARCH_DIR, OUTPUT, STARTUP, OUTPUT_ARCH,
// MEMORY, REGION_ALIAS, HIDDEN, PROVIDE, PROVIDE_HIDDEN, ASSERT, DEBUG, PHDRS).
#include <iostream>
#include <utility>

#include "qv_assert.h"
#include "qv_file_stat.h"
#include "qvld_parser.h"

namespace qvld {

// On entry the look-ahead is still the symbol's name. When no operator follows it, an assignment
// with a null value is appended before the failure is returned, so the tree still shows which
// symbol was being set.
bool Parser::evalSymbol(std::shared_ptr<IdToken> id, BlockStmt* block, bool isSemicolon) {
  QV_ASSERT(id, "null pointer");
  move("");
  if (!isCurrentTokenAnAssignment()) {
    setSyntaxError(mLook->location(), "unexpected token");
    block->appendStatement(std::make_unique<AssignmentStmt>(id->word(), nullptr));
    return false;
  }
  std::shared_ptr<Token> op = mLook;
  move("");
  return evalSymbolValue(op, id, block, isSemicolon);
}

// Expects the look-ahead on the first token of the value. The statement joins the block before the
// ';' is looked for, so a missing ';' fails with the complete assignment already in the tree.
// PROVIDE passes false for `isSemicolon`, because its assignment ends at ')'.
bool Parser::evalSymbolValue(const std::shared_ptr<Token>& op, const std::shared_ptr<IdToken>& id, BlockStmt* block,
                             bool isSemicolon) {
  ExpressionSPtr value = parseExpression();
  if (!value) {
    block->appendStatement(std::make_unique<AssignmentStmt>(id->word(), nullptr));
    return false;
  }
  if (op->tag() != '=') {
    // "a += 4" keeps its operator; the calculator gives it its meaning.
    auto self = std::make_shared<ESNode>(id, 0);
    // The root is wrapped in place: for "a += 4" the 4 becomes the right side of a "+=" node whose
    // left side is the symbol a.
    value->setExpressionNode(std::make_shared<EONode>(op, self, value->expressionNode()));
  }
  block->appendStatement(std::make_unique<AssignmentStmt>(id->word(), value));
  return isSemicolon ? isMoved(';') : true;
}

bool Parser::eval_cmd_entry(BlockStmt*) {
  move("");
  if (!isMoved('(')) return false;
  WordSPtr name;
  if (!parseName(name, "expected symbol name, got")) return false;
  mSettings->mEntry = ArgString(name->lexeme(), false);
  return isMoved(')');
}

// A name as written, else each search directory from the last to the first.
bool Parser::findFile(std::string& name) {
  const LocationSPtr at = mLook->location();
  qv::FileStat file(name);
  if (!file.isExists()) {
    const auto& dirs = mSettings->mPathName;
    bool found = false;
    for (auto dir = dirs.rbegin(); dir != dirs.rend() && !found; ++dir) {
      file = dir->mArg + "/" + name;
      found = file.isExists();
    }
    if (!found) {
      reportAt(at, "fatal error: can't open '" + name + "' for reading: no such file");
      return false;
    }
  }
  // The search ends at the first path that exists, so a directory of the wanted name is an error
  // here and later search directories are not tried.
  if (!file.isReg()) {
    reportAt(at, "fatal error: can't open '" + file.filePath() + "' for reading: no regular file");
    return false;
  }
  name = file.filePath();
  return true;
}

bool Parser::eval_cmd_include(BlockStmt*) {
  move("");
  if (!isLook(Token::TAG_ID)) {
    setSyntaxError(mLook->location(), "unexpected token");
    return false;
  }
  std::string name = lookId()->word()->lexeme();
  const LocationSPtr at = mLook->location();
  // A file that includes itself would otherwise go on until memory or
  // descriptors run out.
  if (mIncludeDepth >= kMaxIncludeDepth) {
    reportAt(at, "fatal error: can't include '" + name + "': included files nested too deeply");
    return false;
  }
  // The nesting bound alone does not limit the work: in a chain of files where each includes the
  // next one twice, the openings double per level, up to 65536 at the sixteenth.
  if (mIncludedFiles >= kMaxIncludedFiles) {
    reportAt(at, "fatal error: can't include '" + name + "': too many included files");
    return false;
  }
  if (!findFile(name)) return false;
  if (!mLexer->openDataStream(name)) {
    reportAt(at, "fatal error: " + mLexer->lastError());
    return false;
  }
  mSettings->mIncludedFileName.push_back(name);
  ++mIncludeDepth;
  ++mIncludedFiles;
  mTerminator->pushLevel();
  // The file name was still the look-ahead when the stream was opened, so this move fetches the
  // first token of the new file. Moving before the opening would take one token of the including
  // file out of order.
  move("");
  return true;
}

// A name takes effect as soon as it is read, even if the list fails later. "(a b)" hands over both
// names, counts one error at b for the missing comma and still returns true; "()" and "(a,)" are
// accepted without a message.
template <typename Take>
bool Parser::parseNameList(Take take) {
  move("");
  if (!isMoved('(')) return false;
  while (isLook(Token::TAG_ID)) {
    const std::string name = lookId()->word()->lexeme();
    if (!name.empty()) take(name);
    move("");
    if (isLook(','))
      move("");
    else if (!isLook(')'))
      setSyntaxError(mLook->location(), "expected ',', got");  // counted, the list goes on
  }
  return isMoved(')');
}

// "-lfoo" is stored as "foo" in mArchName, a bare "-l" is dropped because nothing follows the
// prefix, and other names go to mFileName.
bool Parser::eval_cmd_input(BlockStmt*) {
  return parseNameList([this](const std::string& name) {
    if (name.compare(0, 2, "-l") != 0)
      mSettings->mFileName.emplace_back(name, false);
    else if (name.size() > 2)
      mSettings->mArchName.emplace_back(name.substr(2), false);
  });
}

bool Parser::eval_cmd_group(BlockStmt*) {
  return parseNameList([this](const std::string& name) { mSettings->mArchName.emplace_back(name, false); });
}

// Adding at the front pairs with the backward walk in findFile: after SEARCH_DIR(a, b) the list
// starts b, a, so a is tried before b, and both after the directories that were there already.
bool Parser::eval_cmd_search_dir(BlockStmt*) {
  return parseNameList([this](const std::string& name) { mSettings->mPathName.emplace_front(name, false); });
}

// The name may be left out: "()" succeeds and `text` keeps its value. A name is stored before the
// ')' is checked.
bool Parser::eval_cmd_with_single_string(std::string& text) {
  move("");
  if (!isMoved('(')) return false;
  if (isLook(Token::TAG_ID)) {
    text = lookId()->word()->lexeme();
    move("");
  }
  return isMoved(')');
}

// The first name wins. A later OUTPUT is still read in full, into a string that is thrown away, so
// that the look-ahead ends up behind its ')'. It is warned about unless the name in force came
// from the command line.
bool Parser::eval_cmd_output(BlockStmt*) {
  ArgString& setting = mSettings->mOutFileName;
  if (setting.empty()) return eval_cmd_with_single_string(setting.mArg);
  if (!setting.mIsCommandLineArg) mLook->printLocation(std::cerr) << "warning: redefenition OUTPUT; ignore\n";
  std::string ignored;
  return eval_cmd_with_single_string(ignored);
}

bool Parser::eval_cmd_output_arch(BlockStmt*) {
  ArgString& setting = mSettings->mOutputArch;
  if (setting.empty()) return eval_cmd_with_single_string(setting.mArg);
  if (!setting.mIsCommandLineArg) mLook->printLocation(std::cerr) << "warning: redefenition OUTPUT_ARCH; ignore\n";
  std::string ignored;
  return eval_cmd_with_single_string(ignored);
}

// Unlike OUTPUT, a second STARTUP is an error, returned with the look-ahead still on the keyword.
bool Parser::eval_cmd_startup(BlockStmt*) {
  ArgString& setting = mSettings->mStartupFileName;
  if (!setting.empty()) {
    reportAt(mLook->location(), "error: multiple STARTUP files");
    return false;
  }
  return eval_cmd_with_single_string(setting.mArg);
}

// KEYWORD { entry ... }: a brace block of MEMORY regions or PHDRS headers,
// each read by `entry` into the command; INCLUDE and ends of included files
// may stand between entries.
bool Parser::eval_cmd_entryBlock(bool (Parser::*entry)(CommandStmt*)) {
  auto command = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  if (!isMoved('{')) return false;
  mTerminator->push('}');
  bool ok = true;
  while (ok && !isLook('}')) {
    // This may be the end of an included file whose entries belong to the same block, so evalEOF
    // decides whether reading goes on.
    if (isLook(Token::TAG_EOF))
      ok = evalEOF();
    else if (isLook(Token::TAG_CMD_INCLUDE))
      ok = eval_cmd_include();
    else
      ok = (this->*entry)(command.get());
  }
  // Appended even when an entry failed, which keeps the entries read so far; the closing brace is
  // handled after success alone.
  mSettings->mProgStmt.appendStatement(std::move(command));
  return ok && finishStatementBlock();
}

bool Parser::eval_cmd_memory(BlockStmt*) { return eval_cmd_entryBlock(&Parser::parse_memoryRegion); }

// name [(attributes)] : ORIGIN = expression, LENGTH = expression
bool Parser::parse_memoryRegion(CommandStmt* memory) {
  const LocationSPtr at = mLook->location();
  WordSPtr name;
  std::string attr;
  ExpressionSPtr origin, length;
  // The chain stops at the first part that fails and leaves the later ones null. The region is
  // appended either way, with `at` as its position because `name` may still be null.
  const bool ok = parseName(name, "expected memory region name, got") && parse_cmd_memoryRegionAttr(attr) &&
                  isMoved(':') && parse_cmd_memoryRegionArg(Token::TAG_KW_ORIGIN, origin) && isMoved(',') &&
                  parse_cmd_memoryRegionArg(Token::TAG_KW_LENGTH, length);
  memory->appendStatement(std::make_unique<MemoryRegionStmt>(name, attr, origin, length, at));
  return ok;
}

bool Parser::parse_cmd_memoryRegionAttr(std::string& attr) {
  attr.clear();
  if (!isLook('(')) return true;
  // The stop characters make the lexer deliver the flags as one character sequence. Read as
  // ordinary tokens, "!rx" would come apart into an operator and a name.
  move("):}");
  if (!isLook(Token::TAG_CHARSEQ)) {
    reportAt(mLook->location(), "syntax error: expected flags: got '" + mLook->asString() + "'");
    return false;
  }
  const LocationSPtr at = mLook->location();
  attr = std::static_pointer_cast<CharSequenceToken>(mLook)->charSeq();
  move("");
  if (!isMoved(')')) return false;
  static const std::string kFlags = "AIRWXairwx!";
  for (size_t i = 0; i < attr.size(); ++i) {
    const char c = attr[i];
    // A '!' applies to the flags after it, so it may not come last: "!w" passes, "rw!" is refused.
    if (c == '!' && i + 1 == attr.size()) {
      reportAt(at, "syntax error: invalid flag '!'");
      return false;
    }
    if (kFlags.find(c) == std::string::npos) {
      reportAt(at, std::string("syntax error: invalid flag '") + c + "'");
      return false;
    }
  }
  return true;
}

// The short spellings arrive as plain identifiers, not keywords, and are compared exactly, lower
// case included: "org" or "o" for ORIGIN, "len" or "l" for LENGTH.
bool Parser::parse_cmd_memoryRegionArg(int tag, ExpressionSPtr& expr) {
  QV_ASSERT(tag == Token::TAG_KW_ORIGIN || tag == Token::TAG_KW_LENGTH, "wrong memory region argument");
  const bool isOrigin = tag == Token::TAG_KW_ORIGIN;
  bool known = isLook(tag);
  if (isLook(Token::TAG_ID)) {
    const std::string& word = lookId()->word()->lexeme();
    known = isOrigin ? (word == "org" || word == "o") : (word == "len" || word == "l");
  }
  if (!known) {
    setSyntaxError(mLook->location(), isOrigin ? "expected 'ORIGIN', got" : "expected 'LENGTH', got");
    return false;
  }
  move("");
  if (!isMoved('=')) return false;
  expr = parseExpression();
  return expr != nullptr;
}

// Nothing is appended until the ')' has been read, so a failed alias leaves no trace in the tree.
// The children are told apart by order: alias first, region second.
bool Parser::eval_cmd_region_alias(BlockStmt*) {
  auto command = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  WordSPtr alias, region;
  if (!isMoved('(') || !parseName(alias, "expected memory region alias, got") || !isMoved(',') ||
      !parseName(region, "expected memory region name, got") || !isMoved(')'))
    return false;
  command->appendStatement(std::make_unique<WordStmt>(alias));
  command->appendStatement(std::make_unique<WordStmt>(region));
  mSettings->mProgStmt.appendStatement(std::move(command));
  return true;
}

bool Parser::eval_cmd_provide_hidden(BlockStmt* block) {
  auto command = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  if (!isMoved('(')) return false;
  if (!isLook(Token::TAG_ID)) {
    setSyntaxError(mLook->location(), "expected symbol name, got");
    return false;
  }
  std::shared_ptr<IdToken> id = lookId();
  move("");
  bool ok;
  if (isCurrentTokenAnAssignment()) {
    std::shared_ptr<Token> op = mLook;
    move("");
    ok = evalSymbolValue(op, id, command.get(), false) && isMoved(')');
  } else {
    setSyntaxError(mLook->location(), "unexpected token");
    command->appendStatement(std::make_unique<AssignmentStmt>(id->word(), nullptr));
    ok = false;
  }
  // A bad operator or value still leaves the command in the block; a missing '(' or symbol name
  // has returned earlier and leaves nothing.
  block->appendStatement(std::move(command));
  return ok;
}

bool Parser::eval_cmd_assert(BlockStmt* block) {
  std::shared_ptr<KWToken> keyword = lookKeyword();
  move("");
  ExpressionSPtr expr;
  bool ok = isMoved('(');
  if (ok) {
    expr = parseExpression();
    ok = expr != nullptr && isMoved(',');
    if (ok && !isLook(Token::TAG_ID)) {
      setSyntaxError(mLook->location(), "expected message string, got");
      ok = false;
    }
    if (ok) {
      auto message = std::make_shared<EDNode>(lookId());
      // The condition moves to the left under a new ASSERT node with the message on the right, the
      // same shape that func_assert builds inside an expression. If the ')' is then missing, the
      // statement below gets a null expression all the same.
      expr->setExpressionNode(std::make_shared<EFNode>(keyword, expr->expressionNode(), message));
      move("");
      ok = isMoved(')');
    }
  }
  block->appendStatement(std::make_unique<ExprStmt>(ok ? expr : nullptr));
  return ok;
}

// The first child is the format string, then comes one expression per argument: DEBUG("x", a, b +
// 1) gives three children. The number of arguments is not compared with the format here.
bool Parser::eval_cmd_debug(BlockStmt* block) {
  auto command = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  bool ok = isMoved('(');
  if (ok && !isLook(Token::TAG_ID)) {
    setSyntaxError(mLook->location(), "expected format stirng, got");
    ok = false;
  }
  if (ok) {
    command->appendStatement(std::make_unique<WordStmt>(lookId()->word()));
    move("");
    while (ok && isLook(',')) {
      move("");
      ExpressionSPtr argument = parseExpression();
      ok = argument != nullptr;
      if (ok) command->appendStatement(std::make_unique<ExprStmt>(argument));
    }
    ok = ok && isMoved(')');
  }
  block->appendStatement(std::move(command));
  return ok;
}

bool Parser::eval_cmd_phdrs(BlockStmt*) { return eval_cmd_entryBlock(&Parser::parse_phdr); }

// name type [FILEHDR] [PHDRS] [AT(address)] [FLAGS(flags)] ;
bool Parser::parse_phdr(CommandStmt* phdrs) {
  const LocationSPtr at = mLook->location();
  WordSPtr name;
  ExpressionSPtr type, lma, flags;
  bool isFILEHDR = false, isPHDRS = false;
  const bool ok = parseName(name, "expected phdr name, got") && parsePHDRTypeExpr(type) &&
                  parsePHDRAttr(&isFILEHDR, &isPHDRS, lma, flags) && isMoved(';');
  phdrs->appendStatement(std::make_unique<PHDRSStmt>(name, type, isFILEHDR, isPHDRS, lma, flags, at));
  return ok;
}

// The type is an ordinary expression and ends at the first token that cannot continue it: in "text
// 1 FILEHDR ;" it is 1, and FILEHDR is left for parsePHDRAttr.
bool Parser::parsePHDRTypeExpr(ExpressionSPtr& expr) {
  expr = parseExpression();
  return expr != nullptr;
}

// Attributes may come in any order and may repeat, the last AT or FLAGS replacing the earlier one.
// An end of file falls into the last branch and fails, so the loop cannot run on past it.
bool Parser::parsePHDRAttr(bool* isFILEHDR, bool* isPHDRS, ExpressionSPtr& lma, ExpressionSPtr& flags) {
  while (!isLook(';')) {
    if (isLook(Token::TAG_KW_FILEHDR)) {
      *isFILEHDR = true;
      move("");
    } else if (isLook(Token::TAG_KW_PHDRS)) {
      *isPHDRS = true;
      move("");
    } else if (isLook(Token::TAG_KW_AT) || isLook(Token::TAG_KW_FLAGS)) {
      const bool isAt = isLook(Token::TAG_KW_AT);
      ExpressionSPtr& target = isAt ? lma : flags;
      if (target)
        mLook->printLocation(std::cerr) << (isAt ? "warning: redefenition load memory address for current phdr\n"
                                                 : "warning: redefenition flags for current phdr\n");
      // A separate variable, because parseAttrWithExpr clears its result first: a repeated AT that
      // fails leaves the earlier address in place.
      ExpressionSPtr value;
      if (!parseAttrWithExpr(mLook->tag(), value)) return false;
      target = value;
    } else {
      setSyntaxError(mLook->location(), "unexpected token");
      return false;
    }
  }
  return true;
}

// An absent attribute is a success with a null `expr`, so the return value alone does not tell
// whether it was there.
bool Parser::parseAttrWithExpr(int attr, ExpressionSPtr& expr) {
  expr = nullptr;
  if (!isLook(attr)) return true;
  move("");
  if (!isMoved('(')) return false;
  expr = parseExpression();
  return expr != nullptr && isMoved(')');
}

}  // namespace qvld
