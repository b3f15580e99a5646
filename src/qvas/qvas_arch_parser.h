// Paragraphs on top of the statement parser: a label in a text section opens
// a paragraph, its commands are numbered from 0, command labels (name :=)
// name them for switchboard references, and `complete` closes it.
//
//   start:  x := add_l @1, @2    ; index 0, labelled x
//           sub_l @x, #GPR1      ; index 1, a reference to command 0
//           complete             ; index 2, closes the paragraph
//
// The operand grammar of the commands is the target's (D6ArchParser).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "qv_word_map.h"
#include "qvas_arch_command.h"
#include "qvas_parser.h"

namespace qvas {

class ArchRegister;

class ArchParser : public Parser {
public:
  ArchParser(const Options* options, CompilationUnitData* cuData);
  ~ArchParser() override;

protected:
  static constexpr int sPrefix = '@';  // a switchboard reference
  static constexpr int rPrefix = '#';  // a register

  void eval__EOF__(qv::LocationSPtr location) override;
  void evalLabel(const std::shared_ptr<IdToken>& id) override;
  void evalMark(const std::shared_ptr<IdToken>& id) override;
  void parseCommand(const Command* command, qv::LocationSPtr location) override;

  // Operands by the command's tag; each adds them to the command it is given.
  virtual void parseNullArgCommand(const ArchCommandSPtr& command);
  virtual void parseOneArgCommand(const ArchCommandSPtr& command);
  virtual void parseTwoArgCommand(const ArchCommandSPtr& command);
  virtual void parseArgAndImmCommand(const ArchCommandSPtr& command);
  virtual void parseSetModRGCommand(const ArchCommandSPtr& command);
  virtual void parseGetRGCommand(const ArchCommandSPtr& command);
  virtual ArchCommandArgumentSPtr parseSwitchBoardArgument(bool isDM);
  virtual ArchCommandArgumentSPtr parseRegisterArgument();
  virtual ArchCommandArgumentSPtr parseVField(bool isDM);
  virtual ArchCommandArgumentSPtr parseSecondArgument(bool enableSB);

  // False at "@"; otherwise reports, skips the line and returns true.
  bool isNotSwitchBoard();
  // Reads "#" and a register name or number; null (reported) when there is
  // none. `where`, when given, receives the position of the name or number.
  const ArchRegister* parseAndGetRegisterArgument(qv::LocationSPtr* where = nullptr);
  // Steps past the token after a prefix unless it ends the line, so that a
  // bare prefix never swallows the next line.
  void movePastPrefixOperand();

  // -1 while no paragraph is open, else the index the next command gets.
  int paragraphCommandCount = -1;
  // Command labels written since the last command, waiting for the next one.
  std::vector<WordSPtr> curParagraphCommandLabels;
  // The labelled commands of the open paragraph.
  std::map<WordSPtr, ArchCommandSPtr, qv::WordLess> paragraphCommandNumberByLabel;

private:
  // A command of the open paragraph, at its index.
  ArchCommandSPtr newCommand(const qv::LocationSPtr& location, const Command* command, uint32_t width);
  void parseCompleteCommand(const Command* command, const qv::LocationSPtr& location);
  void parseOperands(const Command* command, const ArchCommandSPtr& archCommand);
};

}  // namespace qvas
