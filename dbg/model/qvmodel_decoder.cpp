// The D6 command table and the decoder that checks, fetches, names and
// dispatches one command.
//
//   {1, "add", D6_OPERATION(add)}
//
// makes opcode 1 valid, names it "add" (plus the type's suffix: "add_l ")
// and executes it with TCoreD6::add.
#include "qvmodel_decoder.h"

#include <array>

namespace qvmodel {

namespace {

#define D6_OPERATION(member) &TCoreD6::member

// The cop of a row is also its index in the 128-entry lookup table, so it must stay below 128.
struct CommandRow {
  uint32_t cop;
  const char* name;
  TOperationD6 operation;
};

// Opcode 0 executes nothing and is named with a line feed.
constexpr const char* kEmptyName = "Do nothing \n";

// Row order does not matter, since commandTable places each row by its cop, but a repeated cop
// would let the later row win. A code with no row, such as 16, keeps a null name and so counts as
// invalid.
const CommandRow kCommandRows[] = {
    {0, kEmptyName, nullptr},
    {1, "add", D6_OPERATION(add)},
    {2, "sub", D6_OPERATION(sub)},
    {3, "mul", D6_OPERATION(mul)},
    {4, "divrem", D6_OPERATION(divrem)},  // div_f and div_d by type: kDivisions
    {5, "max", D6_OPERATION(max_)},
    {6, "min", D6_OPERATION(min_)},
    {7, "abs", D6_OPERATION(abs_)},
    {8, "ge", D6_OPERATION(ge)},
    {9, "lt", D6_OPERATION(lt)},
    {10, "sqrt", D6_OPERATION(sqrt_f)},
    {11, "cmul", D6_OPERATION(mul_c)},
    {12, "cif", D6_OPERATION(cslf)},
    {13, "cfi", D6_OPERATION(cfsl)},
    {14, "cfd", D6_OPERATION(cfd)},
    {15, "cdf", D6_OPERATION(cdf)},
    {19, "mulu", D6_OPERATION(mulu)},
    {20, "divremu", D6_OPERATION(divremu)},
    {21, "maxu", D6_OPERATION(max_u)},
    {22, "minu", D6_OPERATION(min_u)},
    {24, "geu", D6_OPERATION(geu)},
    {25, "ltu", D6_OPERATION(ltu)},
    {29, "of", D6_OPERATION(of)},
    {30, "cr", D6_OPERATION(cr)},
    {32, "patch", D6_OPERATION(patch)},
    {33, "pack", D6_OPERATION(pack)},
    {34, "and", D6_OPERATION(and_)},
    {35, "or", D6_OPERATION(or_)},
    {36, "xor", D6_OPERATION(xor_)},
    {37, "not", D6_OPERATION(not_)},
    {38, "bsf", D6_OPERATION(bsf)},
    {39, "bsr", D6_OPERATION(bsr)},
    {40, "st", D6_OPERATION(st)},
    {41, "sf", D6_OPERATION(sf)},
    {42, "bc", D6_OPERATION(bc)},
    {43, "expbs", D6_OPERATION(expbs)},
    {44, "expb", D6_OPERATION(expb)},
    {45, "pckbs", D6_OPERATION(pckbs)},
    {46, "pckb", D6_OPERATION(pckb)},
    {47, "bswap", D6_OPERATION(bswap)},
    {50, "andnot", D6_OPERATION(andnot_)},
    {52, "xorrol1", D6_OPERATION(xorrol1_)},
    {80, "sll", D6_OPERATION(sll)},
    {81, "slr", D6_OPERATION(slr)},
    {82, "sar", D6_OPERATION(sar)},
    {83, "rol", D6_OPERATION(rol)},
    {84, "ror", D6_OPERATION(ror)},
    {88, "sllcn", D6_OPERATION(sllcn)},
    {89, "slrcn", D6_OPERATION(slrcn)},
    {90, "sarcn", D6_OPERATION(sarcn)},
    {91, "rolcn", D6_OPERATION(rolcn)},
    {92, "rorcn", D6_OPERATION(rorcn)},
    {96, "setrg", D6_OPERATION(set)},
    {97, "setjelse", D6_OPERATION(setjelse)},
    {98, "setjt", D6_OPERATION(setjt)},
    {99, "setjf", D6_OPERATION(setjf)},
    {100, "getrg", D6_OPERATION(get)},
    {103, "modrg", D6_OPERATION(modrg)},
    {104, "setjcnt", D6_OPERATION(setjcnt)},
    {112, "load", D6_OPERATION(load)},
    {113, "loadu", D6_OPERATION(loadu)},
    {117, "tas", D6_OPERATION(tas)},
    {118, "wr", D6_OPERATION(wr)},
    {119, "mod", D6_OPERATION(mod)},
    // The d-forms execute as their plain forms.
    {120, "dload", D6_OPERATION(load)},
    {121, "dloadu", D6_OPERATION(loadu)},
    {125, "dtas", D6_OPERATION(tas)},
    {126, "dwr", D6_OPERATION(wr)},
    {127, "dmod", D6_OPERATION(mod)},
};

// Opcode 4 under the float types is division, not divrem.
struct DivisionRow {
  uint32_t top;
  TCommandEntryD6 entry;
};
// Entry searches these rows for opcode 4 alone; a type other than 5 or 9 falls back to the divrem
// row.
const DivisionRow kDivisions[] = {
    {5, {"div", D6_OPERATION(div_f)}},
    {9, {"div", D6_OPERATION(div_d)}},
};
constexpr uint32_t kDivisionCode = 4;

#undef D6_OPERATION

using CommandTable = std::array<TCommandEntryD6, 128>;

// The table is built on the first call and only read afterwards, so all decoders share one copy.
// C++ makes the initialisation of a local static thread-safe.
const CommandTable& commandTable() {
  static const CommandTable table = [] {
    CommandTable t{};
    for (const CommandRow& row : kCommandRows) t[row.cop] = {row.name, row.operation};
    return t;
  }();
  return table;
}

}  // namespace

// Entry(4, 5) gives div_f, while Entry(4, 0) matches no division row and gives divrem, so
// IsValidOpcode can pass type 0 and still accept opcode 4.
TCommandEntryD6 TCmdD6::Entry(uint32_t cop, uint32_t top) {
  // This test must come before the indexing below: a cop of 128 or more gets the entry with a null
  // name.
  if (cop >= commandTable().size()) return {};
  if (cop == kDivisionCode) {
    for (const DivisionRow& row : kDivisions)
      if (row.top == top) return row.entry;
  }
  return commandTable()[cop];
}

// The block is not owned. Operand fetches and fDoCMD go through this pointer, so it must be bound
// before either is called.
void TCmdD6::fInicialize(sAllData* data, uint32_t*, bool*) { AllData = data; }

bool TCmdD6::fCheckAndLoadIfCmdIsValid(const TComandRecord& record) {
  Cmd = record;
  return IsValidOpcode(record.cop);
}

void TCmdD6::fDefineCMD(std::string* text) const {
  const TCommandEntryD6 entry = Entry(Cmd.cop, Cmd.top);
  if (entry.name == nullptr) return;
  *text = entry.name;
  // The name of opcode 0 already ends its line, so a type suffix would land on the next one.
  if (Cmd.cop != 0) append_optype(&Cmd, text);
}

int TCmdD6::fDoCMD(TDataExchangeRecord first, TDataExchangeRecord second) {
  // Cleared first, so that a command that executes nothing does not leave the previous command's
  // result behind.
  LastResult = OperationResult{};
  // Opcode 0 has a table row with a null operation; without this earlier test it would return 0
  // like an invalid command.
  if (Cmd.cop == 0) return CMD_EMPTY_FIELD;
  const TCommandEntryD6 entry = Entry(Cmd.cop, Cmd.top);
  if (entry.operation == nullptr) return 0;
  // The core is built for this one command, so nothing in it carries over to the next; what lasts
  // is written through AllData.
  TCoreD6 core(first, second, AllData, Cmd);
  core.PrepareForCore();
  LastResult = (core.*entry.operation)();
  return CMD_EXECUTED;
}

}  // namespace qvmodel
