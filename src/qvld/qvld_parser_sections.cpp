// Script parser: SECTIONS with its output-section descriptions, their
// attributes and content (input-section patterns, EXCLUDE_FILE,
// INPUT_SECTION_FLAGS, data commands, assignments), and the warning for a
// pattern with wildcards written without quotes, which the lexer cuts apart.
//
//   SECTIONS {
//     .data ALIGN(8) : AT(0x100) { "*crt0.o"(.data) *(EXCLUDE_FILE(a.o) .bss) LONG(0) } > ram :data =0
//   }
#include <algorithm>
#include <iostream>
#include <sstream>
#include <utility>

#include "qv_assert.h"
#include "qvld_parser.h"

namespace qvld {

namespace {

// Parses the SECTIONS command into statement objects, choosing the handler for each statement by
// the look-ahead token in one of two tables. Handlers take what they need from the look-ahead
// before move() replaces it, append what they built to the enclosing block and return false on a
// syntax error, which stops the loops above them. Alongside, pattern tokens pass through
// notePattern(), which gathers tokens written without a gap into a run kept between calls.
// endPatternRun() then warns about a cut pattern, or holds the run until finishFilePatterns() can
// read the statement's parentheses.
bool isStar(const Token& token) { return token.tag() == '*'; }

bool isName(const Token& token) { return token.tag() == Token::TAG_ID; }

bool isQuoted(const Token& token) { return isName(token) && static_cast<const IdToken&>(token).stringView(); }

// The pattern a token stands for: a quoted name without its quotes.
std::string textOf(const Token& token) {
  return isStar(token) ? "*" : static_cast<const IdToken&>(token).word()->lexeme();
}

// The token as written: a quoted name with its quotes.
std::string writtenOf(const Token& token) { return isQuoted(token) ? '"' + textOf(token) + '"' : textOf(token); }

// Whether `next` begins where `token` ends, with no blank or comment between.
bool touches(const Token& token, const Token& next) {
  const Location& end = *token.location();
  const Location& start = *next.location();
  // The quotes count toward the width: a quoted "a.o" at column 5 is five characters wide, so a
  // '*' at column 10 touches it, while the same name without quotes ends at column 8.
  return end.file == start.file && end.line == start.line && start.col == end.col + writtenOf(token).size();
}

std::string countWord(size_t n) {
  static const char* const kWords[] = {"two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
  // Testing n >= 2 first keeps the unsigned n - 2 from wrapping: 2 gives "two", 10 gives "ten",
  // and 11 falls through to digits.
  return n >= 2 && n - 2 < sizeof kWords / sizeof kWords[0] ? kWords[n - 2] : std::to_string(n);
}

// 'a', 'b' and 'c'
std::string quotedList(const std::vector<std::string>& items) {
  std::string list;
  // A single item counts as the first, not the last, and so gets no "and".
  for (size_t i = 0; i < items.size(); ++i)
    list += (i == 0 ? "'" : i + 1 == items.size() ? " and '" : ", '") + items[i] + "'";
  return list;
}

// The warning's place; null for a run without '*'.
const Token* firstStar(const std::vector<std::shared_ptr<Token>>& run) {
  for (const std::shared_ptr<Token>& token : run)
    if (isStar(*token)) return token.get();
  return nullptr;
}

// What a cut run does through one of its '*' standing alone.
const char* everything(bool excludedFiles) {
  return excludedFiles ? "which excludes every file" : "which takes every section";
}

}  // namespace

const Parser::CommandEntry Parser::kSectionsCommands[] = {
    {';', &Parser::eval_skip},
    {Token::TAG_EOF, &Parser::eval_eof},
    {Token::TAG_ID, &Parser::eval_sections_name},
    {Token::TAG_DOT, &Parser::eval_dot_assignment},
    {Token::TAG_CMD_ENTRY, &Parser::eval_cmd_entry},
    {Token::TAG_CMD_INCLUDE, &Parser::eval_cmd_include},
    {Token::TAG_CMD_ASSERT, &Parser::eval_cmd_assert},
    {Token::TAG_CMD_DEBUG, &Parser::eval_cmd_debug},
    {Token::TAG_CMD_HIDDEN, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_CMD_PROVIDE, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_CMD_PROVIDE_HIDDEN, &Parser::eval_cmd_provide_hidden},
    {0, nullptr},
};

// Unlike SECTIONS itself, content accepts '*' and the data commands but not ENTRY. EXCLUDE_FILE
// has no row: parse_desc_inputScetion() reads it inside a pattern's parentheses.
const Parser::CommandEntry Parser::kContentCommands[] = {
    {'*', &Parser::eval_star_input_section},
    {';', &Parser::eval_skip},
    {Token::TAG_EOF, &Parser::eval_eof},
    {Token::TAG_ID, &Parser::eval_input_section},
    {Token::TAG_DOT, &Parser::eval_dot_assignment},
    {Token::TAG_CMD_INCLUDE, &Parser::eval_cmd_include},
    {Token::TAG_CMD_ASSERT, &Parser::eval_cmd_assert},
    {Token::TAG_CMD_DEBUG, &Parser::eval_cmd_debug},
    {Token::TAG_CMD_HIDDEN, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_CMD_PROVIDE, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_CMD_PROVIDE_HIDDEN, &Parser::eval_cmd_provide_hidden},
    {Token::TAG_OSCMD_BYTE, &Parser::eval_data_cmd},
    {Token::TAG_OSCMD_SHORT, &Parser::eval_data_cmd},
    {Token::TAG_OSCMD_LONG, &Parser::eval_data_cmd},
    {Token::TAG_OSCMD_QUAD, &Parser::eval_data_cmd},
    {Token::TAG_OSCMD_FILL, &Parser::eval_data_cmd},
    {Token::TAG_OSCMD_INPUT_SECTION_FLAGS, &Parser::eval_input_section_flag},
    {0, nullptr},
};

bool Parser::eval_cmd_sections(BlockStmt*) {
  std::shared_ptr<KWToken> keyword = lookKeyword();
  move("");
  if (!isMoved('{')) return false;
  mTerminator->push('}');
  auto sections = std::make_unique<CommandStmt>(keyword);
  bool ok = true;
  while (ok && !isLook('}')) {
    CommandHandler handler = findCommand(kSectionsCommands);
    if (handler == nullptr) {
      setSyntaxError(mLook->location(), "unexpected token");
      ok = false;
      break;
    }
    ok = (this->*handler)(sections.get());
  }
  // Appended after an error too, holding what was parsed until then; the result still reports the
  // failure.
  mSettings->mProgStmt.appendStatement(std::move(sections));
  return ok && finishStatementBlock();
}

// A name in SECTIONS: an assignment or an output section.
bool Parser::eval_sections_name(BlockStmt* block) {
  // Whether this is `sym = 1` or `.data : {` shows in the token after the name, so the name is
  // kept before moving on.
  std::shared_ptr<IdToken> name = lookId();
  move("");
  if (isCurrentTokenAnAssignment()) {
    std::shared_ptr<Token> op = mLook;
    move("");
    return evalSymbolValue(op, name, block, true);
  }
  return parse_desc_outputScetion(static_cast<CommandStmt*>(block), name);
}

bool Parser::parse_desc_outputScetion(CommandStmt* sections, const std::shared_ptr<IdToken>& name) {
  auto out = std::make_unique<OutSectionStmt>(name->location(), false);
  ExpressionSPtr vma, lma, align, subAlign, fill;
  WordSPtr type, constraint, region, lmaRegion;
  std::vector<WordSPtr> pHdrs;
  // The && chain fixes the order of the attributes and stops at the first that fails, leaving the
  // later ones null. Place decides meaning: in `.data ALIGN(8) : AT(0x100)` the ALIGN stands
  // before the ':' and is read as the VMA expression, whereas after the ':' it would be the
  // alignment attribute.
  const bool ok = parse_desc_outputScetionVMA(vma) && parse_desc_outputScetionType(type) && isMoved(':') &&
                  parse_desc_outputScetionLMA(lma) && parse_desc_outputScetionAlign(align) &&
                  parse_desc_outputScetionSubAlign(subAlign) && parse_desc_outputScetionConstraint(constraint) &&
                  parse_desc_outputScetionContent(out.get()) &&
                  parse_desc_outputScetionRegion('>', region) &&
                  parse_desc_outputScetionRegion(Token::TAG_KW_AT_TO, lmaRegion) &&
                  parse_desc_outputScetionPHDRS(pHdrs) && parse_desc_outputScetionFillExpr(fill);
  out->setName(name->word());
  out->setType(type);
  out->setVMA(vma);
  out->setLMA(lma);
  out->setAlign(align);
  out->setSubAlign(subAlign);
  out->setConstraint(constraint);
  out->setRegion(region);
  out->setLMARegion(lmaRegion);
  out->setPHDRS(pHdrs);
  out->setFill(fill);
  sections->appendStatement(std::move(out));
  return ok;
}

// An address in parentheses cannot be a VMA: '(' starts the type.
bool Parser::parse_desc_outputScetionVMA(ExpressionSPtr& vma) {
  vma = nullptr;
  // Success with a null vma means that no address was written; false with a null one means that
  // the expression failed.
  if (isLook('(') || isLook(':')) return true;
  vma = parseExpression();
  return vma != nullptr;
}

bool Parser::parse_desc_outputScetionType(WordSPtr& type) {
  type = nullptr;
  if (!isLook('(')) return true;
  move("");
  if (!isLook(Token::TAG_OSTYPE_NOLOAD)) {
    setSyntaxError(mLook->location(), "expected output section type, got");
    return false;
  }
  type = lookKeyword()->word();
  move("");
  return isMoved(')');
}

bool Parser::parse_desc_outputScetionLMA(ExpressionSPtr& lma) { return parseAttrWithExpr(Token::TAG_KW_AT, lma); }

bool Parser::parse_desc_outputScetionAlign(ExpressionSPtr& align) {
  if (!isLook(Token::TAG_KW_ALIGN_WITH_INPUT)) return parseAttrWithExpr(Token::TAG_KW_ALIGN, align);
  // ALIGN_WITH_INPUT is the alignment with all bits set.
  const LocationSPtr at = mLook->location();
  auto allBits = std::make_shared<ENNode>(-1, cvHEXADECIMAL, at, mAbsWord);
  align = std::make_shared<Expression>(at, allBits);
  move("");
  return true;
}

bool Parser::parse_desc_outputScetionSubAlign(ExpressionSPtr& subAlign) {
  return parseAttrWithExpr(Token::TAG_KW_SUBALIGN, subAlign);
}

bool Parser::parse_desc_outputScetionConstraint(WordSPtr& constraint) {
  constraint = nullptr;
  if (!isLook(Token::TAG_KW_ONLY_IF_RO) && !isLook(Token::TAG_KW_ONLY_IF_RW)) return true;
  constraint = lookKeyword()->word();
  move("");
  return true;
}

bool Parser::parse_desc_outputScetionContent(OutSectionStmt* outSection) {
  QV_ASSERT(outSection, "null pointer");
  if (!isMoved('{')) return false;
  mTerminator->push('}');
  bool ok = true;
  while (ok && !isLook('}')) {
    // Handlers get the OutSectionStmt as a plain BlockStmt; the flag and data handlers cast it
    // back, so this table must not serve another kind of block.
    CommandHandler handler = findCommand(kContentCommands);
    if (handler == nullptr) {
      setSyntaxError(mLook->location(), "unexpected token");
      return false;
    }
    ok = (this->*handler)(outSection);
  }
  return ok && finishStatementBlock();
}

bool Parser::parse_desc_outputScetionRegion(int tag, WordSPtr& region) {
  region = nullptr;
  if (!isLook(tag)) return true;
  move("");
  return parseName(region, "expected memory region name, got");
}

bool Parser::parse_desc_outputScetionPHDRS(std::vector<WordSPtr>& pHdrs) {
  pHdrs.clear();
  // Each name needs its own ':', so ":text :data" gives two entries, in that order.
  while (isLook(':')) {
    move("");
    WordSPtr name;
    if (!parseName(name, "expected PHDR name, got")) return false;
    pHdrs.push_back(name);
  }
  return true;
}

bool Parser::parse_desc_outputScetionFillExpr(ExpressionSPtr& fill) {
  fill = nullptr;
  if (!isLook('=')) return true;
  move("");
  fill = parseExpression();
  return fill != nullptr;
}

// Called with the look-ahead after `pattern`, to see whether the run goes on.
void Parser::notePattern(const std::shared_ptr<Token>& pattern, PatternPlace place) {
  if (!isStar(*pattern) && !isName(*pattern)) {
    endPatternRun();
    return;
  }
  // The old run is closed before mPatternRunPlace changes, because endPatternRun() words its
  // warning by the place of the run it closes.
  if (!mPatternRun.empty() && (place != mPatternRunPlace || !touches(*mPatternRun.back(), *pattern)))
    endPatternRun();
  mPatternRun.push_back(pattern);
  mPatternRunPlace = place;
  // Closing as soon as the next token does not touch keeps a run from reaching over a comma, a
  // parenthesis or a blank. For `.text*)` the name leaves the run open and the '*' closes it with
  // two tokens. A following '(' is passed on because it gives the last '*' a section list.
  if (!(isStar(*mLook) || isName(*mLook)) || !touches(*pattern, *mLook)) endPatternRun(isLook('('));
}

// link.ld:1:36: warning: '.text*' is read as the two patterns '.text' and
// '*', which takes every section; write a pattern with wildcards in quotes: ".text*"
// A run of '*' alone ("**") means what it says and is not warned about. A
// run of file patterns whose only '*' is its last, as in "main.o*(.text)",
// takes every section of the files named before it and what the '*'
// statement's parentheses name: its warning waits for them.
void Parser::endPatternRun(bool lastReadsOn) {
  std::vector<std::shared_ptr<Token>> run;
  // Emptied before the early returns, so that each way out leaves the next run a clean start.
  run.swap(mPatternRun);
  const Token* star = firstStar(run);
  if (!star || std::none_of(run.begin(), run.end(), [](const std::shared_ptr<Token>& t) { return isName(*t); }))
    return;
  const Location& place = *star->location();
  // The place of the '*' is the key, so text that is parsed a second time does not warn again.
  if (!mSplitPatternPlaces.emplace(place.fileName(), place.line, place.col).second) return;
  // With an earlier '*', as in "a*b*(.text)", that '*' already stands alone and takes everything,
  // so there is nothing to wait for. The same holds for "main.o*" with no parentheses after it.
  if (mPatternRunPlace == PatternPlace::file && lastReadsOn && star == run.back().get()) {
    mHeldFileRun.swap(run);
    return;
  }
  warnSplit(run, everything(mPatternRunPlace == PatternPlace::excludedFile));
}

// which takes every section of 'main.o', and '.text' of every file
void Parser::finishFilePatterns(const InSectionStmt& last) {
  if (mHeldFileRun.empty()) return;
  std::vector<std::shared_ptr<Token>> run;
  // The swap must come before warnSplit(), which writes straight to std::cerr only when no run is
  // held.
  run.swap(mHeldFileRun);
  std::vector<std::string> files, names;
  for (size_t i = 0; i + 1 < run.size(); ++i) files.push_back(textOf(*run[i]));
  bool every = false;
  // An EXCLUDE_FILE entry is a CommandStmt, not a WordStmt, so its files stay out of the names.
  for (const StatementUPtr& item : last)
    if (auto word = Statement::as<WordStmt>(item.get())) {
      names.push_back(word->word()->lexeme());
      every = every || names.back() == "*";
    }
  std::string takes = "which takes every section of " + quotedList(files);
  if (!names.empty()) takes += ", and " + quotedList(names) + " of every file";
  // A '*' among the names outweighs the details: for "main.o*(.text*)" the names are '.text' and
  // '*', so the warning says that every section is taken.
  warnSplit(run, every ? everything(false) : takes);
  // warnSplit() collected the warnings from inside the parentheses while the file run was held;
  // printing them now keeps source order.
  std::cerr << mHeldWarnings;
  mHeldWarnings.clear();
}

void Parser::warnSplit(const std::vector<std::shared_ptr<Token>>& run, const std::string& takes) {
  std::string written, joined;
  std::vector<std::string> patterns;
  for (const std::shared_ptr<Token>& token : run) {
    // `written` keeps the quotes and `joined` drops them: "my lib"* is shown as it stands, but the
    // suggestion is "my lib*" with one pair of quotes around the whole.
    written += writtenOf(*token);
    joined += textOf(*token);
    patterns.push_back(textOf(*token));
  }
  std::ostringstream text;
  // The dereference rests on endPatternRun(), which lets no run without a '*' through; such a run
  // also holds a name, so its count is at least two.
  firstStar(run)->location()->print(text)
      << "warning: '" << written << "' is read as the " << countWord(run.size()) << " patterns "
      << quotedList(patterns) << ", " << takes << "; write a pattern with wildcards in quotes: \"" << joined << "\"\n";
  if (mHeldFileRun.empty())
    std::cerr << text.str();
  else
    mHeldWarnings += text.str();
}

bool Parser::eval_star_input_section(BlockStmt* block) {
  std::shared_ptr<Token> star = mLook;
  move("");
  notePattern(star, PatternPlace::file);
  auto in = std::make_unique<InSectionStmt>(mStarWord);
  const bool ok = parse_desc_inputScetion(in.get());
  // Has to come before the std::move below, which empties `in`. It runs after a failed parse as
  // well, so a held run does not carry over to the next statement.
  finishFilePatterns(*in);
  block->appendStatement(std::move(in));
  return ok;
}

// A name in an output section's content: an assignment or a file pattern.
bool Parser::eval_input_section(BlockStmt* block) {
  std::shared_ptr<IdToken> name = lookId();
  move("");
  if (isCurrentTokenAnAssignment()) {
    // In `*x = 1` the '*' left its run open for the touching name, but x turns out to be a symbol;
    // closing here keeps it out of the run.
    endPatternRun();
    std::shared_ptr<Token> op = mLook;
    move("");
    return evalSymbolValue(op, name, block, true);
  }
  notePattern(name, PatternPlace::file);
  auto in = std::make_unique<InSectionStmt>(name->word());
  const bool ok = parse_desc_inputScetion(in.get());
  finishFilePatterns(*in);
  block->appendStatement(std::move(in));
  return ok;
}

bool Parser::parse_desc_inputScetion(InSectionStmt* inSection) {
  QV_ASSERT(inSection, "null pointer");
  // A file pattern without parentheses stands for all sections of its files: main.o is stored like
  // main.o(*).
  if (!isLook('(')) {
    inSection->appendStatement(std::make_unique<WordStmt>(mStarWord));
    return true;
  }
  move("");
  bool ok = true;
  while (ok && !isLook(')')) {
    if (isLook(Token::TAG_ID) || isLook('*')) {
      std::shared_ptr<Token> pattern = mLook;
      inSection->appendStatement(std::make_unique<WordStmt>(isLook('*') ? mStarWord : lookId()->word()));
      move("");
      notePattern(pattern, PatternPlace::name);
      if (isLook(',')) move("");
    } else if (isLook(Token::TAG_ISCMD_EXCLUDE_FILE)) {
      // The exclusion becomes an entry of its own, in written order: (EXCLUDE_FILE(a.o) .bss)
      // gives a command, then the word .bss.
      ok = eval_cmd_exclude_file(inSection);
    } else {
      setSyntaxError(mLook->location(), "unexpected token1");
      ok = false;
    }
  }
  return ok && isMoved(')');
}

bool Parser::eval_cmd_exclude_file(InSectionStmt* inSection) {
  auto exclude = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  if (!isMoved('(')) return false;
  bool ok = true;
  while (ok && !isLook(')')) {
    if (isLook(Token::TAG_ID) || isLook('*')) {
      std::shared_ptr<Token> pattern = mLook;
      exclude->appendStatement(std::make_unique<WordStmt>(isLook('*') ? mStarWord : lookId()->word()));
      move("");
      notePattern(pattern, PatternPlace::excludedFile);
      if (isLook(',')) move("");
    } else {
      setSyntaxError(mLook->location(), "unexpected token");
      ok = false;
    }
  }
  inSection->appendStatement(std::move(exclude));
  if (!ok || !isMoved(')')) return false;
  if (isLook(',')) move("");
  return true;
}

bool Parser::eval_input_section_flag(BlockStmt* block) {
  return eval_cmd_input_section_flag(static_cast<OutSectionStmt*>(block));
}

bool Parser::eval_cmd_input_section_flag(OutSectionStmt* outSection) {
  // Interned in this run's word table, so that every settings record knows
  // the flag names.
  WordMap& words = mSettings->mWordMap;
  const WordSPtr flagNames[] = {words.get("SHF_WRITE"), words.get("SHF_ALLOC"), words.get("SHF_EXECINSTR"),
                                words.get("SHF_MERGE"), words.get("SHF_STRINGS")};
  const WordSPtr notWord = words.get("!");
  // Compares pointers, not text, so the flag names and the script's words must come from the same
  // word table.
  auto isFlag = [&](const WordSPtr& word) {
    for (const WordSPtr& flag : flagNames)
      if (flag == word) return true;
    return false;
  };

  auto command = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  if (!isMoved('(')) return false;
  bool pending = false;
  bool ok = true;
  while (ok && !isLook(')')) {
    if (isLook('!')) {
      if (pending) {
        setSyntaxError(mLook->location(), "unexpected token");
        ok = false;
        break;
      }
      pending = true;
      move("");
    } else if (isLook(Token::TAG_ID) && isFlag(lookId()->word())) {
      // The '!' is stored as a word before its flag: `SHF_ALLOC & !SHF_WRITE` becomes SHF_ALLOC,
      // !, SHF_WRITE.
      if (pending) command->appendStatement(std::make_unique<WordStmt>(notWord));
      pending = false;
      command->appendStatement(std::make_unique<WordStmt>(lookId()->word()));
      move("");
      if (isLook('&')) {
        move("");
      } else if (!isLook(')')) {
        setSyntaxError(mLook->location(), "unexpected token");
        ok = false;
      }
    } else {
      setSyntaxError(mLook->location(), isLook(Token::TAG_ID) ? "unknown section type" : "unexpected token");
      ok = false;
    }
  }
  outSection->appendStatement(std::move(command));
  if (!ok) return false;
  // Reached when the list ends right after '!', as in (!): the loop stops at ')' with no flag to
  // negate.
  if (pending) {
    setSyntaxError(mLook->location(), "expected section type, got");
    move("");
    return false;
  }
  // No test is needed here: with `ok` still true, the loop can have ended only at ')'.
  move("");
  if (isLook(',')) move("");
  return true;
}

bool Parser::eval_data_cmd(BlockStmt* block) {
  return parse_desc_outputScetionDataCmd(static_cast<OutSectionStmt*>(block));
}

// BYTE, SHORT, LONG, QUAD and FILL share this path and differ in the stored keyword: LONG(0)
// becomes a command holding one expression.
bool Parser::parse_desc_outputScetionDataCmd(OutSectionStmt* outSection) {
  auto command = std::make_unique<CommandStmt>(lookKeyword());
  move("");
  if (!isMoved('(')) return false;
  ExpressionSPtr value = parseExpression();
  command->appendStatement(std::make_unique<ExprStmt>(value));
  outSection->appendStatement(std::move(command));
  return value != nullptr && isMoved(')');
}

}  // namespace qvld
