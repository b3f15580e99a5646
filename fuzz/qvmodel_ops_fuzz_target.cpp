// libFuzzer entry point: arbitrary commands with arbitrary operands straight
// into the model's operations.
//
//   input: records of 28 bytes, little-endian
//     command word (4) | V1 (4) | V2 (4) | first operand (8) | second operand (8)
//
// Each valid command executes through fDoCMD with the record's operands; every
// 16th record ends a paragraph (delayed writes and pending registers made).
// A valid opcode must execute and an invalid one be refused, without a fault.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvmodel_all_data.h"
#include "qvmodel_decoder.h"
#include "qvmodel_program_memory.h"

namespace {

constexpr size_t kRecordSize = 28;
constexpr size_t kMaxRecords = 1024;

uint64_t little(const uint8_t* bytes, unsigned n) {
  uint64_t v = 0;
  for (unsigned k = 0; k < n; ++k) v |= uint64_t{bytes[k]} << (8 * k);
  return v;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  qvmodel::sAllData data;
  qvmodel::TMemoryD6 pm;
  qvmodel::TCmdD6 decoder;
  std::atomic<uint8_t> status{0};
  data.Commutator.fInicialize(&data.DataMemory);
  data.Registers.fInicialize();
  data.DataMemory.fInicialize(&pm.Map, &status);
  decoder.fInicialize(&data);
  const size_t records = size / kRecordSize < kMaxRecords ? size / kRecordSize : kMaxRecords;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t* r = bytes + i * kRecordSize;
    qvmodel::TComandRecord record = qvmodel::TComandRecord::FromWord(static_cast<uint32_t>(little(r, 4)));
    record.V1 = static_cast<uint32_t>(little(r + 4, 4));
    record.V2 = static_cast<uint32_t>(little(r + 8, 4));
    if (decoder.fCheckAndLoadIfCmdIsValid(record)) {
      qvmodel::TDataExchangeRecord first, second;
      first.value = little(r + 12, 8);
      second.value = little(r + 20, 8);
      const int code = decoder.fDoCMD(first, second);
      check(code == (record.cop == 0 ? qvmodel::CMD_EMPTY_FIELD : qvmodel::CMD_EXECUTED));
      std::string name;
      decoder.fDefineCMD(&name);
      check(!name.empty());
    }
    data.Commutator.ComMovePos();
    if (i % 16 == 15) {
      data.DataMemory.Write_execute();
      data.Registers.ReWriteReg();
    }
  }
  return 0;
}
