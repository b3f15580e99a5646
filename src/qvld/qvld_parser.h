// The linker script parser: reads a script into the settings record and its
// statement tree, one token of look-ahead, recursive descent.
//
//   MEMORY { ram (rwx) : ORIGIN = 0, LENGTH = 64K }
//   SECTIONS {
//     .text 0 : { *(.text) } > ram
//     _end = .;
//   }
//
// Diagnostics go straight to the standard error stream as
// "<file>:<line>:<col>: syntax error: <text> '<token>'" and are counted; the
// first command that fails stops the parse, and what was read before stays.
// Nothing is evaluated here.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qvld_expression.h"
#include "qvld_lexer.h"
#include "qvld_settings.h"
#include "qvld_statement.h"
#include "qvld_terminator.h"
#include "qvld_token.h"

namespace qvld {

// The script used when the command line names none. A constant in the
// program's image, not a string built before main: an allocation there
// could fail before the out-of-memory handler is in place.
inline constexpr std::string_view defaultLinkerScript =
    "SECTIONS\n"
    "{\n"
    " /* .text sections */\n"
    " .text 0 : { *(.text) }\n"
    "\n"
    " /* .data sections */\n"
    " .data ALIGN(8) : { *(.data) *(.bss) }\n"
    "\n"
    " /* DWARF debug sections */\n"
    " .debug_info      0 : { *(.debug_info) }\n"
    " .debug_line      0 : { *(.debug_line) }\n"
    " .debug_abbrev    0 : { *(.debug_abbrev) }\n"
    "}\n";

class Parser {
public:
  // Bounds that keep hostile scripts from exhausting the stack or the disk.
  // The expression bound counts nesting only (parentheses, prefix
  // operators, conditionals, function arguments), not operator chains.
  static constexpr int kMaxExpressionDepth = 256;
  static constexpr int kMaxIncludeDepth = 16;
  static constexpr int kMaxIncludedFiles = 256;

  Parser();

  // Reads the script file named in the settings when `srcData` is empty,
  // else `srcData` itself as "internal_ld_script". Returns the number of
  // errors, or -2 when the script cannot be opened.
  int parse(Settings* settings, const std::string& srcData);

private:
  using CommandHandler = bool (Parser::*)(BlockStmt*);
  struct CommandEntry {
    int tag;
    CommandHandler handler;
  };
  static const CommandEntry kTopLevelCommands[];
  static const CommandEntry kSectionsCommands[];
  static const CommandEntry kContentCommands[];
  // The handler of the look-ahead's command in `table`, or null.
  CommandHandler findCommand(const CommandEntry* table) const;

  // Frame.
  int startParsing();
  void move(const std::string& stopChars);
  void move(int tag);
  bool isMoved(char c);
  bool evalEOF();
  bool finishStatementBlock();
  void setSyntaxError(const LocationSPtr& location, const std::string& errMsg);
  // "<loc><kind>: <text>\n", counted, for the messages with their own wording.
  void reportAt(const LocationSPtr& location, const std::string& kindAndText);
  bool isCurrentTokenAnAssignment() const;
  bool parseName(WordSPtr& name, const std::string& errMsg);
  std::shared_ptr<IdToken> lookId() const;
  std::shared_ptr<KWToken> lookKeyword() const;
  bool isLook(int tag) const { return mLook->tag() == tag; }

  // Assignments and the commands outside SECTIONS.
  bool evalSymbol(std::shared_ptr<IdToken> id, BlockStmt* block, bool isSemicolon);
  bool evalSymbolValue(const std::shared_ptr<Token>& op, const std::shared_ptr<IdToken>& id, BlockStmt* block,
                       bool isSemicolon);
  bool findFile(std::string& name);
  bool parseAttrWithExpr(int attr, ExpressionSPtr& expr);
  bool eval_cmd_entry(BlockStmt* block = nullptr);
  bool eval_cmd_include(BlockStmt* block = nullptr);
  bool eval_cmd_input(BlockStmt* block = nullptr);
  bool eval_cmd_group(BlockStmt* block = nullptr);
  bool eval_cmd_search_dir(BlockStmt* block = nullptr);
  bool eval_cmd_output(BlockStmt* block = nullptr);
  bool eval_cmd_startup(BlockStmt* block = nullptr);
  bool eval_cmd_output_arch(BlockStmt* block = nullptr);
  bool eval_cmd_with_single_string(std::string& text);
  // Reads "( { name [,] } )" and hands every non-empty name to `take`.
  template <typename Take>
  bool parseNameList(Take take);
  bool eval_cmd_entryBlock(bool (Parser::*entry)(CommandStmt*));
  bool eval_cmd_memory(BlockStmt* block = nullptr);
  bool parse_memoryRegion(CommandStmt* memory);
  bool parse_cmd_memoryRegionAttr(std::string& attr);
  bool parse_cmd_memoryRegionArg(int tag, ExpressionSPtr& expr);
  bool eval_cmd_region_alias(BlockStmt* block = nullptr);
  bool eval_cmd_provide_hidden(BlockStmt* block);
  bool eval_cmd_assert(BlockStmt* block);
  bool eval_cmd_debug(BlockStmt* block);
  bool eval_cmd_phdrs(BlockStmt* block = nullptr);
  bool parse_phdr(CommandStmt* phdrs);
  bool parsePHDRTypeExpr(ExpressionSPtr& expr);
  bool parsePHDRAttr(bool* isFILEHDR, bool* isPHDRS, ExpressionSPtr& lma, ExpressionSPtr& flags);

  // SECTIONS.
  bool eval_cmd_sections(BlockStmt* block = nullptr);
  bool parse_desc_outputScetion(CommandStmt* sections, const std::shared_ptr<IdToken>& name);
  bool parse_desc_outputScetionVMA(ExpressionSPtr& vma);
  bool parse_desc_outputScetionType(WordSPtr& type);
  bool parse_desc_outputScetionLMA(ExpressionSPtr& lma);
  bool parse_desc_outputScetionAlign(ExpressionSPtr& align);
  bool parse_desc_outputScetionSubAlign(ExpressionSPtr& subAlign);
  bool parse_desc_outputScetionConstraint(WordSPtr& constraint);
  bool parse_desc_outputScetionContent(OutSectionStmt* outSection);
  bool parse_desc_outputScetionRegion(int tag, WordSPtr& region);
  bool parse_desc_outputScetionPHDRS(std::vector<WordSPtr>& pHdrs);
  bool parse_desc_outputScetionFillExpr(ExpressionSPtr& fill);
  bool parse_desc_inputScetion(InSectionStmt* inSection);
  bool eval_cmd_exclude_file(InSectionStmt* inSection);
  bool eval_cmd_input_section_flag(OutSectionStmt* outSection);
  bool parse_desc_outputScetionDataCmd(OutSectionStmt* outSection);
  bool eval_input_section_flag(BlockStmt* block);
  bool eval_data_cmd(BlockStmt* block);
  bool eval_input_section(BlockStmt* block);
  bool eval_star_input_section(BlockStmt* block);
  bool eval_dot_assignment(BlockStmt* block);
  bool eval_skip(BlockStmt* block);
  bool eval_eof(BlockStmt* block);
  bool eval_sections_name(BlockStmt* block);
  // Patterns that the lexer cut apart. A word holds no '*', so ".text*" is
  // read as the two patterns ".text" and "*"; a run of names (quoted or not)
  // and '*' written without a blank between them is warned about, once per
  // place, when the run ends.
  enum class PatternPlace { file, name, excludedFile };
  void notePattern(const std::shared_ptr<Token>& pattern, PatternPlace place);
  // `lastReadsOn`: the run's last token begins the input-section statement
  // being read, whose parenthesised names are still to come.
  void endPatternRun(bool lastReadsOn = false);
  // After each input-section statement: a warning held for what it takes.
  void finishFilePatterns(const InSectionStmt& last);
  void warnSplit(const std::vector<std::shared_ptr<Token>>& run, const std::string& takes);

  // Expression grammar.
  ExpressionSPtr parseExpression();
  ENodeSPtr parseExpression_();
  // One binary precedence level (0 the loosest): operands of the next level
  // joined by the level's operators.
  ENodeSPtr binaryLevel(size_t level);
  ENodeSPtr operand(size_t level);
  bool isBinaryOp(size_t level) const;
  ENodeSPtr unaryFactor();
  ENodeSPtr factor();
  ENodeSPtr func_absolute();
  ENodeSPtr func_addr();
  ENodeSPtr func_align();
  ENodeSPtr func_alignof();
  ENodeSPtr func_assert();
  ENodeSPtr func_defined();
  ENodeSPtr func_length();
  ENodeSPtr func_loadaddr();
  ENodeSPtr func_max();
  ENodeSPtr func_min();
  ENodeSPtr func_next();
  ENodeSPtr func_origin();
  ENodeSPtr func_segment_start();
  ENodeSPtr func_sizeof();
  ENodeSPtr func_entityName(const std::string& errMsg);
  ENodeSPtr func_exprArgs(int count);
  void setExpressionSyntaxError(const LocationSPtr& location, const std::string& errMsg);
  // "(" that a function call needs; reported even after an earlier error
  // when `always`.
  bool funcOpen(bool always);
  bool funcExpect(char c, const char* errMsg);
  // Reports nesting past kMaxExpressionDepth; true when it is.
  bool isTooDeep(int depth);

  std::unique_ptr<Lexer> mLexer;
  std::unique_ptr<Terminator> mTerminator;
  std::shared_ptr<Token> mLook;
  int mErrorCount = 0;
  Settings* mSettings = nullptr;
  WordSPtr mAbsWord;
  WordSPtr mStarWord;
  bool isExpSyntaxValid = true;

  int mIncludeDepth = 0;
  int mIncludedFiles = 0;
  int mNesting = 0;  // open recursive grammar calls

  std::vector<std::shared_ptr<Token>> mPatternRun;  // adjacent pattern tokens read so far
  PatternPlace mPatternRunPlace = PatternPlace::name;
  // A run of file patterns whose warning waits for the names its last
  // statement takes, and the warnings written meanwhile, to follow it.
  std::vector<std::shared_ptr<Token>> mHeldFileRun;
  std::string mHeldWarnings;
  std::set<std::tuple<std::string, uint32_t, uint32_t>> mSplitPatternPlaces;  // warned: file, line, column
};

}  // namespace qvld
