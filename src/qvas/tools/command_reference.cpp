// qvas_command_reference: prints the D6 command reference of docs/qv-as.md from
// the assembler's own command table: one row per base name with its type
// suffixes, its operand forms and whether it delivers a result.
//
//   | `add` | b s l q ps pl f d pf | `@n, X` or `V, V` | yes |
//
// scripts/d6_commands.sh runs it to print, update or check the manual's table.
#include <iostream>
#include <string>
#include <vector>

#include "qvas_arch_command.h"
#include "qvas_d6_architecture.h"

namespace {

using qvas::Instruction;

// What the parser accepts after the mnemonic, by the command's operand tag.
struct OperandForm {
  Instruction::Tag tag;
  const char* form;
};

const OperandForm kOperandForms[] = {
    {Instruction::CMD_COMPLETE, "none"},
    {Instruction::CMD_ARG0, "none"},
    {Instruction::CMD_ARG1, "`X`"},
    {Instruction::CMD_ARG2, "`@n, X` or `V, V`"},
    {Instruction::CMD_ARG_AND_IMM, "`@n, k` (k from 0 to 63)"},
    {Instruction::CMD_SETMODRG, "`#r, X`"},
    {Instruction::CMD_GETRG, "`#r`"},
};

const char* const kLegend =
    "In the operand column `@n` is a switchboard reference (`@1`, `@sum`), `#r`\n"
    "a register (`#GPR0`, `#7`), X any operand and V a value field:\n"
    "\n"
    "- X: `@n`, `[ @n ]` (data memory at the address `@n` holds) or a V;\n"
    "- V: `e` (an expression: a number, a label, `COUNT * 4`), `#r, e` (the\n"
    "  register plus e), `[ e ]` or `[ #r, e ]` (data memory at that address).\n";

const char* operandForm(Instruction::Tag tag) {
  for (const OperandForm& entry : kOperandForms)
    if (entry.tag == tag) return entry.form;
  return "?";
}

// One base name: its suffixes in table order and what all of them share.
struct Family {
  std::string base;
  std::string suffixes;
  Instruction::Tag tag;
  bool result;
};

std::vector<Family> families(const qvas::Architecture& arch) {
  std::vector<Family> list;
  for (const qvas::Command* command : arch.commands()) {
    const std::string name = command->asString();
    const size_t cut = name.find('_');
    const std::string base = name.substr(0, cut);
    const std::string suffix = cut == std::string::npos ? "" : name.substr(cut + 1);
    if (list.empty() || list.back().base != base)
      list.push_back(Family{base, "", command->tag(), command->hasResult()});
    Family& family = list.back();
    if (!suffix.empty()) family.suffixes += (family.suffixes.empty() ? "" : " ") + suffix;
  }
  return list;
}

}  // namespace

int main() {
  qv::WordMap words;
  qvas::D6Architecture arch(&words);
  std::cout << kLegend << "\n"
            << "| command | types | operands | result |\n"
            << "|---|---|---|---|\n";
  for (const Family& family : families(arch))
    std::cout << "| `" << family.base << "` | " << (family.suffixes.empty() ? "none" : family.suffixes) << " | "
              << operandForm(family.tag) << " | " << (family.result ? "yes" : "no") << " |\n";
  return std::cout.flush() ? 0 : 1;
}
