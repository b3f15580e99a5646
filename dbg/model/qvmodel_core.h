// The execution unit of one command: its two fetched operands, the shared
// block and the command record. The decoder builds one on the stack for each
// command it executes and calls the operation its command table names:
//
//   TCoreD6 core(first, second, &allData, command);
//   OperationResult r = (core.*operation)();
#pragma once

#include "qvmodel_all_data.h"
#include "qvmodel_command.h"

namespace qvmodel {

class TCoreD6 {
 public:
  TCoreD6(const TDataExchangeRecord& first, const TDataExchangeRecord& second, sAllData* data,
          const TComandRecord& command)
      : First(first), Second(second), AllData(data), Command(command) {}

  // Lane width in bytes of the command's type.
  int CountSize() const { return static_cast<int>(d6LaneWidth(Command.top)); }

  TDataExchangeRecord First;
  TDataExchangeRecord Second;
  sAllData* AllData;
  TComandRecord Command;
};

// One operation: reads the unit's operands, writes its effects, returns what
// the trace shows.
using TOperationD6 = OperationResult (TCoreD6::*)();

}  // namespace qvmodel
