// The D6 operand grammar.
//
//   add_l @1, @x           switchboard references: a distance or a command label
//   wr_l @1, [ @2 ]        a result used as a data-memory address
//   abs_l #GPR1, 8         a value field: register GPR1 plus 8 (implicit first operand @0)
//   add_l 5, [ #SP, 16 ]   two value fields; the second reads data memory at SP + 16
//   sllcn_l @1, 5          a switchboard reference and a 6-bit immediate
//   setrg_q #SP, @1        a register operand, then a second operand
//   getrg_l #NXTP          a register operand
#pragma once

#include <array>
#include <cstdint>

#include "qvas_arch_parser.h"

namespace qvas {

class D6ArchParser : public ArchParser {
public:
  using ArchParser::ArchParser;

protected:
  void parseOneArgCommand(const ArchCommandSPtr& command) override;
  void parseTwoArgCommand(const ArchCommandSPtr& command) override;
  void parseArgAndImmCommand(const ArchCommandSPtr& command) override;
  void parseSetModRGCommand(const ArchCommandSPtr& command) override;
  void parseGetRGCommand(const ArchCommandSPtr& command) override;
  ArchCommandArgumentSPtr parseSwitchBoardArgument(bool isDM) override;
  ArchCommandArgumentSPtr parseRegisterArgument() override;
  ArchCommandArgumentSPtr parseVField(bool isDM) override;
  ArchCommandArgumentSPtr parseSecondArgument(bool enableSB) override;

  // A value operand, or the invalid plain operand when `expr` failed to parse.
  ArchCommandArgumentSPtr createCommandVArgument(uint32_t number, ExpressionUPtr expr, D6CommandArgumentView view);

private:
  // Views of number operands (invalid, switchboard, data-memory switchboard,
  // register) and the numbers below 64 that share one operand.
  static constexpr size_t kSharedViews = cavREGISTER + 1;
  static constexpr size_t kSharedNumbers = 64;

  ArchCommandArgumentSPtr numberArgument(uint32_t number, D6CommandArgumentView view);
  // Warns when the immediate of a CMD_ARG_AND_IMM command exceeds 6 bits.
  void checkImmediate(const Expression& imm);

  std::array<ArchCommandArgumentSPtr, kSharedViews * kSharedNumbers> mNumberArguments;
};

}  // namespace qvas
