// The debug tables' own reading of DWARF sections: a section's bytes
// (inflated when compressed), the checks of a DWARF 5 line-table header
// and of the range-list tables, and the walk of a line program for the
// file register of each row.
#include "qvdbg_dwarf_tree_sections.h"

#include <gelf.h>
#include <libdwarf/dwarf.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// zlib makes at most 1032 bytes of one, beside a few bytes of its own
// header and trailer: a compressed section that claims more is refused
// before anything is allocated.
constexpr uint64_t kMaxInflation = 1032;
constexpr uint64_t kZlibOverhead = 64;
// What the inflation allocates first, and at least each time it grows.
constexpr uint64_t kInflationStep = uint64_t(1) << 20;

// Bytes [at, end) of the section, read front to back; every read past the
// end fails and stays failed.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, uint64_t at, uint64_t end) : mBytes(bytes), mAt(at), mEnd(end) {}

  bool Ok() const { return mOk; }
  bool AtEnd() const { return mAt >= mEnd; }
  uint64_t Position() const { return mAt; }
  uint64_t End() const { return mEnd; }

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

// The initial length that opens a line program or a range-list table at
// `at`: 4 bytes, or 0xFFFFFFFF and 8 bytes in 64-bit DWARF, whose offsets
// are then 8 bytes wide (*offsetSize). Its contents lie from *start to
// *end; false when they would run past the section.
bool ReadInitialLength(ByteSpan span, uint64_t at, unsigned* offsetSize, uint64_t* start, uint64_t* end) {
  ByteReader in(span.data, at, span.size);
  *offsetSize = 4;
  uint64_t length = in.Fixed(4);
  if (length == 0xFFFFFFFFu) {
    length = in.Fixed(8);
    *offsetSize = 8;
  }
  if (!in.Ok() || length > span.size - in.Position()) return false;
  *start = in.Position();
  *end = *start + length;
  return true;
}

struct ProgramBounds {
  unsigned version = 0, offsetSize = 4;
  uint64_t tables = 0;  // after the standard opcode lengths: DWARF 5's entry formats
  uint64_t start = 0, end = 0;
  unsigned opcodeBase = 1;
  std::vector<uint8_t> operandCounts;  // of standard opcodes 1 .. opcodeBase - 1
};

bool ReadHeader(ByteSpan line, uint64_t offset, ProgramBounds* program) {
  if (line.data == nullptr || offset >= line.size) return false;
  uint64_t contents = 0;
  if (!ReadInitialLength(line, offset, &program->offsetSize, &contents, &program->end)) return false;
  ByteReader header(line.data, contents, program->end);
  program->version = static_cast<unsigned>(header.Fixed(2));
  if (program->version >= 5) header.Skip(2);  // address size, segment selector size
  const uint64_t headerLength = header.Fixed(program->offsetSize);
  if (!header.Ok() || headerLength > program->end - header.Position()) return false;
  program->start = header.Position() + headerLength;
  header.Skip(program->version >= 4 ? 2 : 1);  // minimum instruction length, maximum operations
  header.Skip(3);                              // default is_stmt, line base, line range
  program->opcodeBase = static_cast<unsigned>(header.Fixed(1));
  for (unsigned op = 1; op < program->opcodeBase; ++op)
    program->operandCounts.push_back(static_cast<uint8_t>(header.Fixed(1)));
  program->tables = header.Position();
  return header.Ok() && header.Position() <= program->start;
}

// The string at `offset` of a string section ends inside it.
bool StringInside(ByteSpan strings, uint64_t offset) {
  return strings.data != nullptr && offset < strings.size &&
         std::memchr(strings.data + offset, 0, strings.size - offset) != nullptr;
}

struct EntryFormat {
  uint64_t content = 0, form = 0;
};

// One value of an entry of a DWARF 5 header, in a form the header may
// hold; false for any other form, a value past the header, or a name whose
// string does not end inside its section.
bool ReadEntryValue(ByteReader& in, const EntryFormat& format, unsigned offsetSize, ByteSpan lineStr,
                    ByteSpan str, uint64_t* number) {
  *number = 0;
  switch (format.form) {
    case DW_FORM_string:
      while (in.Ok() && in.Fixed(1) != 0) {
      }
      break;
    case DW_FORM_line_strp:
      *number = in.Fixed(offsetSize);
      return in.Ok() && StringInside(lineStr, *number);
    case DW_FORM_strp:
      *number = in.Fixed(offsetSize);
      return in.Ok() && StringInside(str, *number);
    case DW_FORM_udata:
      *number = in.Uleb();
      break;
    case DW_FORM_data1: *number = in.Fixed(1); break;
    case DW_FORM_data2: *number = in.Fixed(2); break;
    case DW_FORM_data4: *number = in.Fixed(4); break;
    case DW_FORM_data8: *number = in.Fixed(8); break;
    case DW_FORM_data16: in.Skip(16); break;
    case DW_FORM_block: in.Skip(in.Uleb()); break;
    default:
      return false;
  }
  return in.Ok();
}

// The entry formats, then the entries, of the directories or of the files
// of a DWARF 5 header. Each entry names its path; a file's directory index
// lies below `directories`. *count is the number of entries.
bool ReadEntries(ByteReader& in, unsigned offsetSize, ByteSpan lineStr, ByteSpan str,
                 uint64_t directories, uint64_t* count) {
  std::vector<EntryFormat> formats(in.Fixed(1));
  bool named = false;
  for (EntryFormat& f : formats) {
    f.content = in.Uleb();
    f.form = in.Uleb();
    named = named || f.content == DW_LNCT_path;
  }
  *count = in.Uleb();
  if (!in.Ok() || !named) return false;
  for (uint64_t i = 0; i < *count; ++i) {
    for (const EntryFormat& f : formats) {
      uint64_t value = 0;
      if (!ReadEntryValue(in, f, offsetSize, lineStr, str, &value)) return false;
      if (f.content == DW_LNCT_directory_index && value >= directories) return false;
    }
  }
  return true;
}

// Reads one entry of a range list; false for an entry of no known kind or
// one cut short.
bool ReadRangeListEntry(ByteReader& in, unsigned addressSize, RangeListEntry* entry) {
  *entry = RangeListEntry{};
  entry->kind = static_cast<unsigned>(in.Fixed(1));
  switch (entry->kind) {
    case DW_RLE_end_of_list:
      break;
    case DW_RLE_base_addressx:
      entry->first = in.Uleb();
      break;
    case DW_RLE_startx_endx:
    case DW_RLE_startx_length:
    case DW_RLE_offset_pair:
      entry->first = in.Uleb();
      entry->second = in.Uleb();
      break;
    case DW_RLE_base_address:
      entry->first = in.Fixed(addressSize);
      break;
    case DW_RLE_start_end:
      entry->first = in.Fixed(addressSize);
      entry->second = in.Fixed(addressSize);
      break;
    case DW_RLE_start_length:
      entry->first = in.Fixed(addressSize);
      entry->second = in.Uleb();
      break;
    default:
      return false;
  }
  return in.Ok();
}

}  // namespace

DebugSection::DebugSection(ByteSpan raw, bool compressed, bool gnuCompressed, bool class64, bool bigEndian,
                           uint64_t* budget) {
  if (raw.data == nullptr) return;
  if (!compressed && !gnuCompressed) {
    mSpan = raw;
    mReadable = true;
    return;
  }
  const uint8_t* bytes = raw.data;
  // A big-endian number of `width` bytes at `at`, or one in the image's order.
  auto number = [&](uint64_t at, unsigned width, bool big) {
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes[at + i]} << (8 * (big ? width - 1 - i : i));
    return value;
  };
  if (gnuCompressed) {
    // "ZLIB", the size (8 bytes, big endian), then the zlib stream.
    if (raw.size < 12 || std::memcmp(bytes, "ZLIB", 4) != 0) return;
    Inflate(bytes + 12, raw.size - 12, number(4, 8, true), budget);
    return;
  }
  // The compression header: its type (4 bytes), then the size (4 bytes in
  // ELF32; in ELF64 4 reserved bytes and 8), then the alignment.
  const uint64_t header = class64 ? 24 : 12;
  if (raw.size < header || number(0, 4, bigEndian) != ELFCOMPRESS_ZLIB) return;
  const uint64_t inflated = class64 ? number(8, 8, bigEndian) : number(4, 4, bigEndian);
  Inflate(bytes + header, raw.size - header, inflated, budget);
}

void DebugSection::Inflate(const uint8_t* bytes, uint64_t size, uint64_t inflated, uint64_t* budget) {
  if (inflated > *budget || inflated > size * kMaxInflation + kZlibOverhead) return;
  z_stream stream{};
  const int started = inflateInit(&stream);
  if (started != Z_OK) {
    mOutOfMemory = started == Z_MEM_ERROR;
    return;
  }
  std::vector<uint8_t> out;
  uint64_t made = 0, fed = 0;
  // zlib counts in 32 bits: feed and take at most 1 GiB a call.
  auto inflateInto = [&](uint8_t* to, uint64_t room) {
    const uint64_t in = std::min<uint64_t>(size - fed, uint64_t(1) << 30);
    room = std::min<uint64_t>(room, uint64_t(1) << 30);
    stream.next_in = const_cast<Bytef*>(bytes + fed);
    stream.avail_in = static_cast<uInt>(in);
    stream.next_out = to;
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    fed += in - stream.avail_in;
    made += room - stream.avail_out;
    return status;
  };
  int status = Z_OK;
  try {
    // The buffer grows, up to the claim, as the stream fills it; there is
    // always room, so a stream that cannot go on has run out of input.
    out.resize(std::min<uint64_t>(inflated, kInflationStep));
    while (status == Z_OK && made < inflated) {
      if (made == out.size())
        out.resize(std::min<uint64_t>(inflated, std::max<uint64_t>(2 * out.size(), kInflationStep)));
      status = inflateInto(out.data() + made, out.size() - made);
    }
    // The claim is met: the stream must end here, and a byte more refuses it.
    uint8_t past = 0;
    if (status == Z_OK) status = inflateInto(&past, 1);
  } catch (const std::bad_alloc&) {
    mOutOfMemory = true;
    status = Z_MEM_ERROR;
  }
  inflateEnd(&stream);
  *budget -= std::min(made, *budget);
  mOutOfMemory = mOutOfMemory || status == Z_MEM_ERROR;
  if (status != Z_STREAM_END || made != inflated) return;
  mInflated.swap(out);
  mSpan = {mInflated.data(), mInflated.size()};
  mReadable = true;
}

RangeListTables::RangeListTables(ByteSpan rnglists) : mSection(rnglists) {
  for (uint64_t at = 0; at < rnglists.size;) {
    Table table;
    if (!ReadTable(rnglists, at, &table) || !TableSound(table)) {
      mTables.clear();
      return;
    }
    mTables.push_back(table);
    at = table.end;
  }
  mSound = true;
}

// The header of the table at `at`: version 5, an address size of 2, 4 or 8,
// no segment selector, the table inside the section and its offset array
// inside the table.
bool RangeListTables::ReadTable(ByteSpan rnglists, uint64_t at, Table* table) {
  table->start = at;
  uint64_t contents = 0;
  if (!ReadInitialLength(rnglists, at, &table->offsetSize, &contents, &table->end)) return false;
  ByteReader header(rnglists.data, contents, table->end);
  const uint64_t version = header.Fixed(2);
  table->addressSize = static_cast<unsigned>(header.Fixed(1));
  const uint64_t selectorSize = header.Fixed(1);
  table->count = header.Fixed(4);
  table->offsets = header.Position();
  if (!header.Ok() || version != 5 || selectorSize != 0 ||
      (table->addressSize != 2 && table->addressSize != 4 && table->addressSize != 8))
    return false;
  if (table->count > (table->end - table->offsets) / table->offsetSize) return false;
  table->lists = table->offsets + table->count * table->offsetSize;
  return true;
}

// A table's offsets point inside it, and its entries are of known kinds up
// to its end.
bool RangeListTables::TableSound(const Table& table) const {
  ByteReader offsets(mSection.data, table.offsets, table.lists);
  const uint64_t room = table.end - table.offsets;
  for (uint64_t i = 0; i < table.count; ++i)
    if (offsets.Fixed(table.offsetSize) >= room) return false;
  ByteReader lists(mSection.data, table.lists, table.end);
  RangeListEntry entry;
  while (!lists.AtEnd())
    if (!ReadRangeListEntry(lists, table.addressSize, &entry)) return false;
  return offsets.Ok();
}

const RangeListTables::Table* RangeListTables::TableAt(uint64_t offset) const {
  auto after = std::upper_bound(mTables.begin(), mTables.end(), offset,
                                [](uint64_t at, const Table& table) { return at < table.start; });
  if (after == mTables.begin()) return nullptr;
  const Table& table = *std::prev(after);
  return offset < table.end ? &table : nullptr;
}

bool RangeListTables::ListOffset(uint64_t base, uint64_t index, uint64_t* offset) const {
  const Table* table = TableAt(base);
  if (table == nullptr || base != table->offsets || index >= table->count) return false;
  ByteReader in(mSection.data, table->offsets + index * table->offsetSize, table->lists);
  *offset = base + in.Fixed(table->offsetSize);
  return in.Ok();
}

bool RangeListTables::ReadList(uint64_t offset, std::vector<RangeListEntry>* entries) const {
  const Table* table = TableAt(offset);
  if (table == nullptr || offset < table->lists) return false;
  ByteReader in(mSection.data, offset, table->end);
  for (RangeListEntry entry; ReadRangeListEntry(in, table->addressSize, &entry);) {
    if (entry.kind == DW_RLE_end_of_list) return true;
    entries->push_back(entry);
  }
  return false;
}

bool RangeListsSound(ByteSpan rnglists) { return RangeListTables(rnglists).Sound(); }

bool DebugAddrEntry(ByteSpan addr, uint64_t base, uint64_t index, unsigned addressSize, uint64_t* value) {
  if (addressSize != 2 && addressSize != 4 && addressSize != 8) return false;
  if (addr.data == nullptr || base > addr.size || index >= (addr.size - base) / addressSize) return false;
  ByteReader in(addr.data, base + index * addressSize, addr.size);
  *value = in.Fixed(addressSize);
  return in.Ok();
}

bool DebugRangesSound(ByteSpan ranges, uint64_t offset, unsigned addressSize) {
  if (addressSize != 2 && addressSize != 4 && addressSize != 8) return false;
  if (ranges.data == nullptr || offset >= ranges.size) return false;
  ByteReader in(ranges.data, offset, ranges.size);
  while (in.Ok()) {
    const uint64_t start = in.Fixed(addressSize);
    const uint64_t end = in.Fixed(addressSize);
    if (in.Ok() && start == 0 && end == 0) return true;
  }
  return false;
}

unsigned LineTableVersion(ByteSpan line, uint64_t offset) {
  ProgramBounds program;
  return ReadHeader(line, offset, &program) ? program.version : 0;
}

bool Dwarf5HeaderSound(ByteSpan line, uint64_t offset, ByteSpan lineStr, ByteSpan str) {
  ProgramBounds program;
  if (!ReadHeader(line, offset, &program) || program.version < 5) return false;
  ByteReader in(line.data, program.tables, program.start);
  uint64_t directories = 0, files = 0;
  return ReadEntries(in, program.offsetSize, lineStr, str, ~uint64_t(0), &directories) &&
         directories != 0 &&
         ReadEntries(in, program.offsetSize, lineStr, str, directories, &files);
}

bool RowFileRegisters(ByteSpan line, uint64_t offset, std::vector<uint64_t>* files) {
  ProgramBounds program;
  if (!ReadHeader(line, offset, &program)) return false;
  ByteReader in(line.data, program.start, program.end);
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
