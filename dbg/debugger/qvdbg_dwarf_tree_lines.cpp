// Walk of one line program for the file register of each row: the header
// only to find the program and the operand counts of its standard opcodes,
// then every operation, keeping just the file register.
#include "qvdbg_dwarf_tree_lines.h"

#include <libdwarf/dwarf.h>

namespace {

// Bytes [at, end) of the section, read front to back; every read past the
// end fails and stays failed.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, uint64_t at, uint64_t end) : mBytes(bytes), mAt(at), mEnd(end) {}

  bool Ok() const { return mOk; }
  bool AtEnd() const { return mAt >= mEnd; }
  uint64_t Position() const { return mAt; }

  uint64_t Fixed(unsigned width) {
    if (!Has(width)) return 0;
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{mBytes[mAt + i]} << (8 * i);
    mAt += width;
    return value;
  }
  uint64_t Uleb() {
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (!Has(1)) return 0;
      const uint8_t byte = mBytes[mAt++];
      if (shift < 64) value |= uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  void Skip(uint64_t count) {
    if (Has(count)) mAt += count;
  }

 private:
  bool Has(uint64_t count) {
    if (!mOk || count > mEnd - mAt) mOk = false;
    return mOk;
  }

  const uint8_t* mBytes;
  uint64_t mAt, mEnd;
  bool mOk = true;
};

struct ProgramBounds {
  uint64_t start = 0, end = 0;
  unsigned opcodeBase = 1;
  std::vector<uint8_t> operandCounts;  // of standard opcodes 1 .. opcodeBase - 1
};

bool ReadHeader(const uint8_t* section, uint64_t size, uint64_t offset, ProgramBounds* program) {
  if (offset >= size) return false;
  ByteReader in(section, offset, size);
  uint64_t length = in.Fixed(4);
  unsigned offsetSize = 4;
  if (length == 0xFFFFFFFFu) {
    length = in.Fixed(8);
    offsetSize = 8;
  }
  if (!in.Ok() || length > size - in.Position()) return false;
  program->end = in.Position() + length;
  ByteReader header(section, in.Position(), program->end);
  const uint64_t version = header.Fixed(2);
  if (version >= 5) header.Skip(2);  // address size, segment selector size
  const uint64_t headerLength = header.Fixed(offsetSize);
  if (!header.Ok() || headerLength > program->end - header.Position()) return false;
  program->start = header.Position() + headerLength;
  header.Skip(version >= 4 ? 2 : 1);  // minimum instruction length, maximum operations
  header.Skip(3);                     // default is_stmt, line base, line range
  program->opcodeBase = static_cast<unsigned>(header.Fixed(1));
  for (unsigned op = 1; op < program->opcodeBase; ++op)
    program->operandCounts.push_back(static_cast<uint8_t>(header.Fixed(1)));
  return header.Ok() && header.Position() <= program->start;
}

}  // namespace

bool RowFileRegisters(const uint8_t* section, uint64_t size, uint64_t offset,
                      std::vector<uint64_t>* files) {
  ProgramBounds program;
  if (section == nullptr || !ReadHeader(section, size, offset, &program)) return false;
  ByteReader in(section, program.start, program.end);
  uint64_t file = 1;
  while (in.Ok() && !in.AtEnd()) {
    const unsigned op = static_cast<unsigned>(in.Fixed(1));
    if (op >= program.opcodeBase) {  // special opcode: a row
      files->push_back(file);
    } else if (op == 0) {  // extended opcode: its length, then its own code
      const uint64_t length = in.Uleb();
      if (length == 0) continue;
      const uint64_t code = in.Fixed(1);
      in.Skip(length - 1);
      if (code == DW_LNE_end_sequence) {
        files->push_back(file);
        file = 1;
      }
    } else if (op == DW_LNS_copy) {
      files->push_back(file);
    } else if (op == DW_LNS_set_file) {
      file = in.Uleb();
    } else if (op == DW_LNS_fixed_advance_pc) {  // the one operand that is no LEB128
      in.Skip(2);
    } else {
      for (unsigned i = 0; i < program.operandCounts[op - 1]; ++i) in.Uleb();
    }
  }
  return in.Ok();
}
