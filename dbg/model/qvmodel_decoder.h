// The command decoder: opcode check, operand fetch, naming and dispatch of
// one loaded command.
//
//   decoder.fInicialize(&allData);
//   if (decoder.fCheckAndLoadIfCmdIsValid(record)) {   // add_l @1, [GPR0 + 8]
//     decoder.fGetArgument1(&first);    // switchboard, distance 1
//     decoder.fGetArgument2(&second);   // data memory at GPR0 + 8
//     int code = decoder.fDoCMD(first, second);   // CMD_EXECUTED
//   }
//   decoder.fDefineCMD(&name);          // "add_l "
#pragma once

#include <cstdint>
#include <string>

#include "qvmodel_all_data.h"
#include "qvmodel_command.h"
#include "qvmodel_core.h"

namespace qvmodel {

// One opcode of the command table: the base name the trace prints and the
// operation that executes it.
struct TCommandEntryD6 {
  const char* name = nullptr;  // null: not a D6 command
  TOperationD6 operation = nullptr;
};

class TCmdD6 {
 public:
  // The table entry of an opcode under a type (code 4 depends on it); an
  // entry with no name for an invalid opcode.
  static TCommandEntryD6 Entry(uint32_t cop, uint32_t top);
  static bool IsValidOpcode(uint32_t cop) { return Entry(cop, 0).name != nullptr; }

  // Binds the shared block; the other two arguments are not kept.
  void fInicialize(sAllData* data, uint32_t* nextAddress = nullptr, bool* nextAddressSet = nullptr);
  // Loads the record, valid or not (error reports print it); true for a D6 opcode.
  bool fCheckAndLoadIfCmdIsValid(const TComandRecord& record);
  // Operand fetch of the loaded command; both return 1.
  int fGetArgument1(TDataExchangeRecord* operand);
  int fGetArgument2(TDataExchangeRecord* operand);
  // Replaces the text with the loaded command's name ("add_l "); an invalid
  // opcode leaves it unchanged.
  void fDefineCMD(std::string* text) const;
  // Executes the loaded command: CMD_EXECUTED, CMD_EMPTY_FIELD for opcode 0,
  // 0 when nothing executes it.
  int fDoCMD(TDataExchangeRecord first, TDataExchangeRecord second);

  OperationResult LastResult;
  TComandRecord Cmd;
  sAllData* AllData = nullptr;

 private:
  uint64_t Switchboard(uint32_t distance) const;
  // A value field: code 0 the word, 1 memory at the word, 2r the word plus
  // register r, 2r + 1 memory at that sum.
  void ValueField(uint32_t code, uint32_t word, TDataExchangeRecord* operand);
};

}  // namespace qvmodel
