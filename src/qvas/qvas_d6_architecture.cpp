// The D6 target: identity, command table and register table.
//
// The command table is written as families: one base name with its code,
// operand tag, has-result flag and the type suffixes it exists in.
//
//   {"add", ccADD, CMD_ARG2, true, "b s l q ps pl f d pf"}
//
// enters add_b, add_s, ... add_pf, each with the type of its suffix.
//
// The text writer turns each command into its command word and value words:
//
//   abs_l #GPR1, 8       ->  0F200010 00000008   (F2 = GPR1 * 2, format 10)
//   add_l 5, [ sym ]     ->  03A00001 00000005 <sym>, with R_VOSTREL_32 at <sym>
#include "qvas_d6_architecture.h"

#include <sstream>
#include <string>
#include <vector>

#include "qv_assert.h"
#include "qvas_arch_command.h"
#include "qvas_d6_arch_command_argument.h"
#include "qvas_data.h"
#include "qvas_expression.h"
#include "qvas_helpers.h"
#include "qvas_section.h"
#include "qvas_section_image.h"

namespace qvas {

namespace {

constexpr Instruction::Tag CMD_ARG1 = Instruction::CMD_ARG1;
constexpr Instruction::Tag CMD_ARG2 = Instruction::CMD_ARG2;
constexpr Instruction::Tag CMD_ARG_AND_IMM = Instruction::CMD_ARG_AND_IMM;
constexpr Instruction::Tag CMD_SETMODRG = Instruction::CMD_SETMODRG;
constexpr Instruction::Tag CMD_GETRG = Instruction::CMD_GETRG;

struct TypeSuffix {
  const char* suffix;
  D6CommandType type;
};

constexpr TypeSuffix kTypeSuffixes[] = {
    {"b", qv::ctBYTE},         {"s", qv::ctSHORT},      {"l", qv::ctLONG},
    {"q", qv::ctQUAD},         {"f", qv::ctFLOAT},      {"d", qv::ctDOUBLE},
    {"ps", qv::ctPACK_SHORT},  {"pl", qv::ctPACK_LONG}, {"pf", qv::ctPACK_FLOAT},
};

struct CommandFamily {
  const char* base;
  D6CommandCode code;
  Instruction::Tag tag;
  bool result;
  const char* suffixes;  // the variants, in the order they are entered
};

constexpr bool RESULT = true;
constexpr bool NO_RESULT = false;

constexpr CommandFamily kCommandFamilies[] = {
    {"load", ccLOAD, CMD_ARG1, RESULT, "b s l q"},
    {"loadu", ccLOADU, CMD_ARG1, RESULT, "b s l q ps pl"},
    {"dload", ccDLOAD, CMD_ARG1, RESULT, "b s l q"},
    {"dloadu", ccDLOADU, CMD_ARG1, RESULT, "b s l q ps pl"},
    {"tas", ccTAS, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"dtas", ccDTAS, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"wr", ccWR, CMD_ARG2, NO_RESULT, "b s l q ps pl"},
    {"dwr", ccDWR, CMD_ARG2, NO_RESULT, "b s l q ps pl"},
    {"mod", ccMOD, CMD_ARG2, NO_RESULT, "b s l q ps pl"},
    {"dmod", ccDMOD, CMD_ARG2, NO_RESULT, "b s l q ps pl"},
    {"move", ccMOVE, CMD_ARG2, NO_RESULT, "q"},
    {"getrg", ccGETRG, CMD_GETRG, RESULT, "b s l q"},
    {"setrg", ccSETRG, CMD_SETMODRG, NO_RESULT, "q"},
    {"modrg", ccMODRG, CMD_SETMODRG, NO_RESULT, "l"},
    {"setjt", ccSETJT, CMD_ARG2, NO_RESULT, "l"},
    {"setjf", ccSETJF, CMD_ARG2, NO_RESULT, "l"},
    {"setjelse", ccSETJELSE, CMD_ARG1, NO_RESULT, "l"},
    {"setjcnt", ccSETJCNT, CMD_SETMODRG, NO_RESULT, "l"},
    {"add", ccADD, CMD_ARG2, RESULT, "b s l q ps pl f d pf"},
    {"of", ccOF, CMD_ARG2, RESULT, "q"},
    {"cr", ccCR, CMD_ARG2, RESULT, "q"},
    {"sub", ccSUB, CMD_ARG2, RESULT, "b s l q ps pl f d pf"},
    {"max", ccMAX, CMD_ARG2, RESULT, "b s l q ps pl f d pf"},
    {"maxu", ccMAXU, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"min", ccMIN, CMD_ARG2, RESULT, "b s l q ps pl f d pf"},
    {"minu", ccMINU, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"abs", ccABS, CMD_ARG1, RESULT, "b s l q ps pl f d pf"},
    {"mul", ccMUL, CMD_ARG2, RESULT, "l ps pl f d pf"},
    {"mulu", ccMULU, CMD_ARG2, RESULT, "l ps pl"},
    {"divrem", ccDIVREM, CMD_ARG2, RESULT, "l"},
    {"divremu", ccDIVREMU, CMD_ARG2, RESULT, "l"},
    {"ge", ccGE, CMD_ARG2, RESULT, "b s l q ps pl f d pf"},
    {"lt", ccLT, CMD_ARG2, RESULT, "b s l q ps pl f d pf"},
    {"geu", ccGEU, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"ltu", ccLTU, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"patch", ccPATCH, CMD_ARG2, RESULT, "q"},
    {"pack", ccPACK, CMD_ARG2, RESULT, "q"},
    {"and", ccAND, CMD_ARG2, RESULT, "b s l q"},
    {"or", ccOR, CMD_ARG2, RESULT, "b s l q"},
    {"xor", ccXOR, CMD_ARG2, RESULT, "b s l q"},
    {"not", ccNOT, CMD_ARG1, RESULT, "b s l q"},
    {"andnot", ccANDNOT, CMD_ARG2, RESULT, "b s l q"},
    {"xorrol1", ccXORROL1, CMD_ARG2, RESULT, "b s l q"},
    {"bsf", ccBSF, CMD_ARG1, RESULT, "l q"},
    {"bsr", ccBSR, CMD_ARG1, RESULT, "l q"},
    {"sll", ccSLL, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"slr", ccSLR, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"sar", ccSAR, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"rol", ccROL, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"ror", ccROR, CMD_ARG2, RESULT, "b s l q ps pl"},
    {"sllcn", ccSLLCN, CMD_ARG_AND_IMM, RESULT, "b s l q"},
    {"slrcn", ccSLRCN, CMD_ARG_AND_IMM, RESULT, "b s l q"},
    {"sarcn", ccSARCN, CMD_ARG_AND_IMM, RESULT, "b s l q"},
    {"rolcn", ccROLCN, CMD_ARG_AND_IMM, RESULT, "b s l q"},
    {"rorcn", ccRORCN, CMD_ARG_AND_IMM, RESULT, "b s l q"},
    {"st", ccST, CMD_ARG2, RESULT, "b s l q"},
    {"sf", ccSF, CMD_ARG2, RESULT, "b s l q"},
    {"bc", ccBC, CMD_ARG1, RESULT, "l q"},
    {"expbs", ccEXPBS, CMD_ARG2, RESULT, "l"},
    {"expb", ccEXPB, CMD_ARG2, RESULT, "l"},
    {"pckbs", ccPCKBS, CMD_ARG2, RESULT, "q"},
    {"pckb", ccPCKB, CMD_ARG2, RESULT, "q"},
    {"bswap", ccBSWAP, CMD_ARG1, RESULT, "b s l q ps pl"},
    {"cmul", ccCMUL, CMD_ARG2, RESULT, "pf"},
    {"div", ccDIV, CMD_ARG2, RESULT, "f d"},
    {"sqrt", ccSQRT, CMD_ARG1, RESULT, "f d"},
    {"cif", ccCIF, CMD_ARG1, RESULT, "f"},
    {"cfi", ccCFI, CMD_ARG1, RESULT, "f"},
    {"cfd", ccCFD, CMD_ARG1, RESULT, "f"},
    {"cdf", ccCDF, CMD_ARG1, RESULT, "d"},
};

struct NamedRegister {
  const char* name;
  D6RegisterNumber number;
};

constexpr NamedRegister kNamedRegisters[] = {
    {"PSW", rnPSW}, {"RETA", rnRETA}, {"NXTP", rnNXTP}, {"BP", rnBP},
    {"SP", rnSP},   {"RETV", rnRETV}, {"AOR", rnAOR},
};

D6CommandType typeOfSuffix(const std::string& suffix) {
  for (const TypeSuffix& entry : kTypeSuffixes)
    if (suffix == entry.suffix) return entry.type;
  QV_ASSERT(false, "unknown command type suffix");
}

}  // namespace

D6Architecture::D6Architecture(WordMap* wordMap) : Architecture(wordMap), mSwitchboardSpace(63) {
  mCode = 0x8200;
  mName = "Vostrel D6";
  mEncoding = qv::eLITTLE_ENDIAN;
  mFlags = 0;
  init();
}

D6Architecture::~D6Architecture() = default;

void D6Architecture::initCommandTable() {
  Architecture::initCommandTable();
  for (const CommandFamily& family : kCommandFamilies) {
    std::istringstream suffixes(family.suffixes);
    std::string suffix;
    while (suffixes >> suffix) {
      CommandAttributes attributes(family.code, typeOfSuffix(suffix), family.result);
      addCommand(std::string(family.base) + "_" + suffix, family.tag, attributes);
    }
  }
}

void D6Architecture::initRegisterTable() {
  for (const NamedRegister& reg : kNamedRegisters) addRegister(reg.name, reg.number);
  for (uint32_t number = rnGPR0; number <= rnGPR24; ++number)
    addRegister("GPR" + std::to_string(number - rnGPR0), number);
}

// ---------------------------------------------------------------------------
// Text sections.

namespace {

using qv::D6OperandFormat;

// What an operand put into a command-word field; decides the operand format.
enum class FieldUse { FREE, DIRECT, DM_SWITCHBOARD, VALUE };

struct EncodedCommand {
  qv::D6CommandWord word;
  FieldUse use1 = FieldUse::FREE;
  FieldUse use2 = FieldUse::FREE;
  const ExpressionData* v1 = nullptr;  // value word after the command word, for F1
  const ExpressionData* v2 = nullptr;  // then the one for F2
};

// The switchboard distance or register number of a number or label operand;
// false for any other kind.
bool numberOf(const StoredCommand& command, const CommandOperand& arg, uint32_t* number) {
  if (arg.kind == ArgumentKind::number) {
    *number = arg.number;
    return true;
  }
  if (arg.kind == ArgumentKind::ref) {
    *number = command.index - arg.number;
    return true;
  }
  return false;
}

FieldUse directUse(D6CommandArgumentView view) {
  return view == cavDM_SWITCHBOARD ? FieldUse::DM_SWITCHBOARD : FieldUse::DIRECT;
}

// 6-bit code of a value field: the register added to the value, doubled,
// plus 1 for data memory.
uint32_t valueFieldCode(const CommandOperand& arg) {
  const uint32_t reg = arg.number;
  switch (arg.view) {
    case cavDIRECT_EXP:
    case cavDIRECT_REGISTER_EXP: return qv::encodeD6ValueField(reg, false);
    case cavDM_EXP:
    case cavDM_REGISTER_EXP: return qv::encodeD6ValueField(reg, true);
    default: QV_ASSERT(false, "invalid paragraph command argument");
  }
}

void placeNumber(EncodedCommand& enc, uint32_t number, FieldUse use) {
  if (enc.use1 == FieldUse::FREE) {
    enc.word.field1 = number;
    enc.use1 = use;
    return;
  }
  QV_ASSERT(enc.use1 != FieldUse::VALUE && enc.use2 == FieldUse::FREE, "invalid paragraph command argument");
  enc.word.field2 = number;
  enc.use2 = use;
}

void placeValue(EncodedCommand& enc, const CommandOperand& arg) {
  if (enc.use1 == FieldUse::FREE) {
    enc.word.field1 = valueFieldCode(arg);
    enc.use1 = FieldUse::VALUE;
    enc.v1 = &arg.value.value;
    return;
  }
  QV_ASSERT(enc.use2 == FieldUse::FREE, "invalid paragraph command argument");
  enc.word.field2 = valueFieldCode(arg);
  enc.use2 = FieldUse::VALUE;
  enc.v2 = &arg.value.value;
}

// F1 a switchboard reference or register: 00, 01 or 10 by F2; F1 a value: 11.
// A command without operands reads as two direct fields holding 0.
D6OperandFormat operandFormat(const EncodedCommand& enc) {
  if (enc.use1 == FieldUse::VALUE) {
    QV_ASSERT(enc.use2 != FieldUse::DM_SWITCHBOARD, "invalid paragraph command argument");
    return D6OperandFormat::ofVALUE12;
  }
  switch (enc.use2) {
    case FieldUse::DM_SWITCHBOARD: return D6OperandFormat::ofDM_SWITCHBOARD;
    case FieldUse::VALUE: return D6OperandFormat::ofVALUE2;
    default: return D6OperandFormat::ofDIRECT;
  }
}

// Calls `use` with the calculated root of a value that is not a bare
// absolute number (those have no root: see valueOf).
template <class Use>
void withRoot(const ExpressionData& value, Use&& use) {
  if (const Expression* e = value.value->tree())
    use(*e->eNode());
  else
    value.value->withResult(use);
}

// The number to store for a calculated value in a 32-bit field.
int64_t valueOf(const ExpressionData& value) {
  if (value.value == nullptr)
    return TruncateToSignificantBytes(getAbsoluteResult(value.number, value.view == cvREAL, qv::D6_VALUE_WORD_SIZE),
                                      qv::D6_VALUE_WORD_SIZE);
  int64_t result = 0;
  withRoot(value, [&](const ENode& root) { result = AdjustValue(root, qv::D6_VALUE_WORD_SIZE); });
  return result;
}

// A switchboard operand, then an immediate cut to 6 bits into F2 itself.
void encodeArgAndImm(const StoredCommand& command, EncodedCommand& enc) {
  QV_ASSERT(command.argumentCount == 2, "invalid paragraph command argument");
  uint32_t number = 0;
  const bool first = numberOf(command, command.arguments[0], &number);
  QV_ASSERT(first, "invalid paragraph command argument");
  enc.word.field1 = number;
  const CommandOperand& imm = command.arguments[1];
  QV_ASSERT(imm.kind == ArgumentKind::value && imm.view == cavDIRECT_EXP, "invalid paragraph command argument");
  enc.word.field2 = static_cast<uint32_t>(valueOf(imm.value.value)) & qv::D6_FIELD_MASK;
}

void encodeOperands(const StoredCommand& command, EncodedCommand& enc) {
  for (const CommandOperand& arg : command) {
    uint32_t number = 0;
    if (numberOf(command, arg, &number)) {
      placeNumber(enc, number, directUse(arg.view));
    } else {
      QV_ASSERT(arg.kind == ArgumentKind::value, "invalid paragraph command argument");
      placeValue(enc, arg);
    }
  }
  enc.word.format = operandFormat(enc);
}

// The commands that end their paragraph, one flag per command in the order
// the section lays its commands out (`complete` included): the last one
// before each `complete`, whatever data, padding or blocks lie between them.
std::vector<bool> paragraphEnds(const Section& section, const qv::Word* complete) {
  std::vector<bool> ends;
  size_t last = SIZE_MAX;
  for (const DataBlock& block : section) {
    for (const auto& item : block) {
      auto run = dataAs<CommandData>(item.get());
      if (run == nullptr) continue;
      CommandData::Cursor commands = run->cursor();
      StoredCommand command;
      while (commands.next(command)) {
        if (command.name != complete) {
          last = ends.size();
        } else if (last != SIZE_MAX) {
          ends[last] = true;
          last = SIZE_MAX;
        }
        ends.push_back(false);
      }
    }
  }
  return ends;
}

}  // namespace

void D6Architecture::fillTextSectionImage(const Section* section, SectionImage* image, const Symtab* symtab,
                                          Reltab* reltab) {
  QV_ASSERT(section != nullptr && image != nullptr, "null pointer");
  const qv::Word* complete = mWordMap->get("complete").get();
  const std::vector<bool> ends = paragraphEnds(*section, complete);
  size_t ordinal = 0;

  for (const DataBlock& block : *section) {
    skipSectionBytesForAlignment(block, image);
    for (const auto& item : block) {
      auto run = dataAs<CommandData>(item.get());
      if (run == nullptr) {
        fillDataItem(section, *item, image, symtab, reltab);
        continue;
      }
      CommandData::Cursor commands = run->cursor();
      StoredCommand command;
      while (commands.next(command)) {
        const bool paragraphEnd = ends[ordinal++];
        if (command.name == complete) continue;  // ends a paragraph, takes no bytes
        writeCommand(section, command, paragraphEnd, image, symtab, reltab);
      }
    }
  }
}

void D6Architecture::writeCommand(const Section* section, const StoredCommand& command, bool paragraphEnd,
                                  SectionImage* image, const Symtab* symtab, Reltab* reltab) {
  const Command* entry = command.entry != nullptr ? command.entry : commandEntry(*command.name);
  QV_ASSERT(entry != nullptr, "null pointer");

  EncodedCommand enc;
  enc.word.code = entry->code();
  enc.word.type = entry->type();
  enc.word.paragraphEnd = paragraphEnd;
  if (entry->tag() == Instruction::CMD_ARG_AND_IMM) {
    encodeArgAndImm(command, enc);
  } else {
    encodeOperands(command, enc);
    if (entry->tag() == Instruction::CMD_GETRG) enc.word.format = D6OperandFormat::ofDIRECT;
  }

  const uint32_t start = image->tellp();
  image->put(qv::packD6CommandWord(enc.word), qv::D6_COMMAND_WORD_SIZE);
  for (const ExpressionData* value : {enc.v1, enc.v2}) {
    if (value == nullptr) continue;
    const uint32_t offset = image->tellp();
    image->put(static_cast<uint32_t>(valueOf(*value)), qv::D6_VALUE_WORD_SIZE);
    // A bare absolute number needs no relocation.
    if (value->value != nullptr)
      withRoot(*value, [&](const ENode& root) {
        addRelocationEntry(section, offset, root, qv::D6_VALUE_WORD_SIZE, symtab, reltab);
      });
  }
  QV_ASSERT(image->tellp() - start == command.width, "command width differs from its encoding");
}

}  // namespace qvas
