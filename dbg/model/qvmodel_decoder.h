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
  int fGetArgument1(TDataExchangeRecord* operand) {
    FetchFirst(AllData, Cmd, operand);
    return 1;
  }
  int fGetArgument2(TDataExchangeRecord* operand) {
    FetchSecond(AllData, Cmd, operand);
    return 1;
  }
  // Operand fetch of any command: what the two above do for the loaded one.
  static void FetchFirst(sAllData* data, const TComandRecord& command, TDataExchangeRecord* operand) {
    if ((command.size & 3) == 3) {
      ValueField(data, command, command.F1, command.V1, operand);
    } else {
      operand->value = Switchboard(data, command.F1);
    }
  }
  static void FetchSecond(sAllData* data, const TComandRecord& command, TDataExchangeRecord* operand) {
    operand->address = ~uint64_t{0};
    switch (command.size & 3) {
      case 0:
        operand->value = Switchboard(data, command.F2);
        break;
      case 1: {
        const uint32_t address = static_cast<uint32_t>(Switchboard(data, command.F2));
        operand->address = address;
        operand->value = data->DataMemory.fReadD6(address, command);
        break;
      }
      default:
        ValueField(data, command, command.F2, command.V2, operand);
        break;
    }
  }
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
  static uint64_t Switchboard(sAllData* data, uint32_t distance) {
    uint64_t value = 0;
    data->Commutator.ReadCom_q(&value, static_cast<int>(distance & 63));
    return value;
  }
  // A value field: code 0 the word, 1 memory at the word, 2r the word plus
  // register r, 2r + 1 memory at that sum.
  static void ValueField(sAllData* data, const TComandRecord& command, uint32_t code, uint32_t word,
                         TDataExchangeRecord* operand) {
    code &= 63;
    const unsigned reg = code >> 1;
    const uint64_t sum = uint64_t{word} + (reg == 0 ? 0 : data->Registers.ReadReg(reg));
    if ((code & 1) == 0) {
      operand->value = sum;
      return;
    }
    operand->address = sum;
    operand->value = data->DataMemory.fReadD6(static_cast<uint32_t>(sum), command);
  }
};

}  // namespace qvmodel
