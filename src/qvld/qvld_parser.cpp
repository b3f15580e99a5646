// Script parser frame: entry, token stepping, the top-level loop, bracket
// checks and the error report.
#include "qvld_parser.h"

#include <iostream>
#include <utility>

#include "qv_assert.h"
#include "qvld_diagnostic.h"

namespace qvld {

// A single-character token has its character as tag. The entry with a null handler ends the search
// in findCommand(), so it must stay last.
const Parser::CommandEntry Parser::kTopLevelCommands[] = {
    {';', &Parser::eval_skip},
    {Token::TAG_EOF, &Parser::eval_eof},
    {Token::TAG_ID, &Parser::eval_dot_assignment},
    {Token::TAG_DOT, &Parser::eval_dot_assignment},
    {Token::TAG_CMD_ENTRY, &Parser::eval_cmd_entry},
    {Token::TAG_CMD_INCLUDE, &Parser::eval_cmd_include},
    {Token::TAG_CMD_INPUT, &Parser::eval_cmd_input},
    {Token::TAG_CMD_GROUP, &Parser::eval_cmd_group},
    {Token::TAG_CMD_OUTPUT, &Parser::eval_cmd_output},
    {Token::TAG_CMD_SEARCH_DIR, &Parser::eval_cmd_search_dir},
    {Token::TAG_CMD_STARTUP, &Parser::eval_cmd_startup},
    {Token::TAG_CMD_REGION_ALIAS, &Parser::eval_cmd_region_alias},
    {Token::TAG_CMD_OUTPUT_ARCH, &Parser::eval_cmd_output_arch},
    {Token::TAG_CMD_MEMORY, &Parser::eval_cmd_memory},
    {Token::TAG_CMD_PHDRS, &Parser::eval_cmd_phdrs},
    {Token::TAG_CMD_SECTIONS, &Parser::eval_cmd_sections},
    {Token::TAG_CMD_ASSERT, &Parser::eval_cmd_assert},
    {Token::TAG_CMD_DEBUG, &Parser::eval_cmd_debug},
    {Token::TAG_CMD_HIDDEN, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_CMD_PROVIDE, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_CMD_PROVIDE_HIDDEN, &Parser::eval_cmd_provide_hidden},
    {0, nullptr},
};

Parser::Parser() = default;

// Returns the number of errors, 0 for a clean parse, or -2 when the script can't be opened.
// Non-empty srcData takes precedence over the script file name of the settings.
int Parser::parse(Settings* settings, const std::string& srcData) {
  QV_ASSERT(settings, "settings");
  mLexer = std::make_unique<Lexer>(&settings->mWordMap, true);
  mTerminator = std::make_unique<Terminator>();
  std::string name;
  bool opened;
  if (srcData.empty()) {
    QV_ASSERT(!settings->mScriptFileName.empty(), "linker script not defined");
    name = settings->mScriptFileName;
    opened = mLexer->openDataStream(name);
  } else {
    name = "internal_ld_script";
    opened = mLexer->openDataStream(name, srcData);
  }
  if (!opened) {
    const std::string& why = mLexer->openFailure();
    report(Severity::fatal, "can't open script file '" + name + "' for reading" + (why.empty() ? "" : ": " + why));
    // Set after report(), so the result is -2 whatever was counted before.
    mErrorCount = -2;
    return mErrorCount;
  }
  mAbsWord = settings->mWordMap.get("*ABS*");
  mStarWord = settings->mWordMap.get("*");
  mErrorCount = 0;
  mIncludeDepth = 0;
  mIncludedFiles = 0;
  mSettings = settings;
  return startParsing();
}

Parser::CommandHandler Parser::findCommand(const CommandEntry* table) const {
  for (; table->handler != nullptr; ++table)
    if (table->tag == mLook->tag()) return table->handler;
  return nullptr;
}

// Handlers start with their first token in mLook and must step past what they use, or the loop
// would meet the same token again. The loop runs to TAG_EOD, not TAG_EOF, because the end of an
// included file only leads back to the including source.
int Parser::startParsing() {
  move("");
  bool ok = true;
  while (ok && !isLook(Token::TAG_EOD)) {
    CommandHandler handler = findCommand(kTopLevelCommands);
    if (handler == nullptr) {
      setSyntaxError(mLook->location(), "unexpected token!!!");
      break;
    }
    ok = (this->*handler)(&mSettings->mProgStmt);
  }
  // Reached after a failure too, since both the break and a false handler result end up here.
  endPatternRun();
  return mErrorCount;
}

// Stop characters affect only the token read by this call, so they must be given when stepping off
// the token before the raw run.
void Parser::move(const std::string& stopChars) { mLook = mLexer->scan(stopChars); }

// Stops on the wanted token without consuming it. The end and error tags stop it as well, or it
// would spin on the repeating TAG_EOD, so the caller must check what it got.
void Parser::move(int tag) {
  while (!isLook(tag) && !isLook(Token::TAG_EOF) && !isLook(Token::TAG_ERROR) && !isLook(Token::TAG_EOD)) move("");
}

// On a mismatch the token stays current, and the error is already reported.
bool Parser::isMoved(char c) {
  if (isLook(c)) {
    move("");
    return true;
  }
  setSyntaxError(mLook->location(), std::string("expected '") + c + "', got");
  return false;
}

// A bracket still open at the end of a source is an error. It is reported first, while top() and
// the end token are still at hand. The level is popped and the next token read even then, but the
// false result stops the top-level loop.
bool Parser::evalEOF() {
  const bool balanced = mTerminator->empty();
  if (!balanced) setSyntaxError(mLook->location(), std::string("expected '") + mTerminator->top() + "', got");
  mTerminator->popLevel();
  // The outermost script ends at depth 0, which must not go negative.
  if (mIncludeDepth > 0) --mIncludeDepth;
  move("");
  return balanced;
}

// Expects the innermost open bracket's closing character. On a mismatch, both the bracket and the
// token stay as they are.
bool Parser::finishStatementBlock() {
  if (mTerminator->empty()) {
    setSyntaxError(mLook->location(), "unexpected token");
    return false;
  }
  const char bracket = mTerminator->top();
  if (isLook(bracket)) {
    mTerminator->pop();
    move("");
    return true;
  }
  setSyntaxError(mLook->location(), std::string("expected '") + bracket + "', got");
  return false;
}

// The current token is appended to the message, hence texts ending in "got": "expected ';', got"
// on a '}' prints "syntax error: expected ';', got '}'". For an error token the lexer's own
// message replaces errMsg. Call this before moving on.
void Parser::setSyntaxError(const LocationSPtr& location, const std::string& errMsg) {
  ++mErrorCount;
  std::ostream& err = std::cerr;
  location->print(err);
  if (isLook(Token::TAG_ERROR)) {
    err << "fatal error: " << mLexer->lastError() << "\n";
    return;
  }
  err << "syntax error: " << errMsg << " '";
  mLook->print(err) << "'\n";
}

void Parser::reportAt(const LocationSPtr& location, const std::string& kindAndText) {
  ++mErrorCount;
  location->print(std::cerr) << kindAndText << "\n";
}

bool Parser::isCurrentTokenAnAssignment() const {
  const int tag = mLook->tag();
  // The range test relies on the compound assignment tags being numbered in one run from ADD to
  // OR.
  return tag == '=' || (tag >= Token::TAG_ASSIGN_ADD_EQUAL && tag <= Token::TAG_ASSIGN_OR_EQUAL);
}

// On failure the name is null and the token is not consumed.
bool Parser::parseName(WordSPtr& name, const std::string& errMsg) {
  if (!isLook(Token::TAG_ID)) {
    name = nullptr;
    setSyntaxError(mLook->location(), errMsg);
    return false;
  }
  // The word is taken before move(), which replaces mLook.
  name = lookId()->word();
  move("");
  return true;
}

std::shared_ptr<IdToken> Parser::lookId() const {
  auto id = std::dynamic_pointer_cast<IdToken>(mLook);
  QV_ASSERT(id, "invalid identifier token");
  return id;
}

std::shared_ptr<KWToken> Parser::lookKeyword() const {
  auto kw = std::dynamic_pointer_cast<KWToken>(mLook);
  QV_ASSERT(kw, "invalid keyword token");
  return kw;
}

bool Parser::eval_skip(BlockStmt*) {
  move("");
  return true;
}

bool Parser::eval_eof(BlockStmt*) { return evalEOF(); }

// TAG_DOT leads here too, so the token for '.' must also be an IdToken, or lookId() asserts.
bool Parser::eval_dot_assignment(BlockStmt* block) { return evalSymbol(lookId(), block, true); }

}  // namespace qvld
