// Byte buffer: byte order of every value width, positions and their bounds,
// storage management, ELF record sizes and the "out of buffer" guard.
#include "qv_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies from the start of the storage up to the end index, whatever the read and write positions
// are.
Bytes dataOf(const Buffer& b) {
  return Bytes(b.constData(), b.constData() + b.getDataSize());
}

// One write and the exact bytes it must leave in a buffer of the given order.
struct OrderCase {
  const char* what;
  Encoding encoding;
  std::function<void(Buffer&)> write;
  Bytes expected;
};

// An unknown order stores like big endian. In a chain each value is ordered by itself: little
// endian 0x0102, 'z', 7 gives 02 01, 7A, 07 00 00 00. Negative values check that the sign bits
// fill the whole width.
TEST(BufferByteOrder, StoresEachWidthInTheBufferOrder) {
  const OrderCase cases[] = {
      {"u32 big", eBIG_ENDIAN, [](Buffer& b) { b << uint32_t(0x11223344); }, {0x11, 0x22, 0x33, 0x44}},
      {"u32 little", eLITTLE_ENDIAN, [](Buffer& b) { b << uint32_t(0x11223344); }, {0x44, 0x33, 0x22, 0x11}},
      {"u32 unknown is big", eUNKNOWN, [](Buffer& b) { b << uint32_t(0x11223344); }, {0x11, 0x22, 0x33, 0x44}},
      {"u16 big", eBIG_ENDIAN, [](Buffer& b) { b << uint16_t(0xA1B2); }, {0xA1, 0xB2}},
      {"u16 little", eLITTLE_ENDIAN, [](Buffer& b) { b << uint16_t(0xA1B2); }, {0xB2, 0xA1}},
      {"i16 big", eBIG_ENDIAN, [](Buffer& b) { b << int16_t(-2); }, {0xFF, 0xFE}},
      {"i32 big", eBIG_ENDIAN, [](Buffer& b) { b << int32_t(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"i32 little", eLITTLE_ENDIAN, [](Buffer& b) { b << int32_t(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"u64 big", eBIG_ENDIAN, [](Buffer& b) { b << uint64_t(0x0102030405060708); },
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"u64 little", eLITTLE_ENDIAN, [](Buffer& b) { b << uint64_t(0x0102030405060708); },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"i64 unknown", eUNKNOWN, [](Buffer& b) { b << int64_t(-0x100); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"bytes never reversed", eBIG_ENDIAN, [](Buffer& b) { b << 'a' << static_cast<unsigned char>(0xF0); },
       {'a', 0xF0}},
      {"chained mixed", eLITTLE_ENDIAN, [](Buffer& b) { b << uint16_t(0x0102) << 'z' << uint32_t(7); },
       {0x02, 0x01, 'z', 7, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new buffer for each case keeps positions from carrying over. Writing in sequence moves the
    // write index and the end index together, so both must equal the byte count.
    Buffer b(c.encoding, 16);
    c.write(b);
    EXPECT_EQ(dataOf(b), c.expected);
    EXPECT_EQ(b.tellp(), c.expected.size());
    EXPECT_EQ(b.getDataSize(), c.expected.size());
  }
}

// The buffer stores no types, so values must be read in the order and widths they were written.
// They take 29 of the 32 bytes, and negative or high-bit values would reveal a lost sign or a
// wrong extension.
TEST(BufferByteOrder, ReadsBackWhatItWrote) {
  for (Encoding e : {eUNKNOWN, eBIG_ENDIAN, eLITTLE_ENDIAN}) {
    SCOPED_TRACE(int(e));
    Buffer b(e, 32);
    b << int16_t(-3) << uint16_t(0xBEEF) << int32_t(-70000) << uint32_t(0xDEADBEEF)
      << int64_t(-5000000000) << uint64_t(0xFEDCBA9876543210) << 'q';
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    char c;
    b >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> c;
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i32, -70000);
    EXPECT_EQ(u32, 0xDEADBEEF);
    EXPECT_EQ(i64, -5000000000);
    EXPECT_EQ(u64, 0xFEDCBA9876543210u);
    EXPECT_EQ(c, 'q');
    // What is available is counted up to the end index, not the capacity, so the three unused
    // bytes don't count.
    EXPECT_EQ(b.bytesAvailable(), 0u);
  }
}

// The expected order holds for a little-endian host. Changing the order affects later reads and
// writes only: the stored bytes 02 01 stay in place and are then read as 0x0201.
TEST(BufferByteOrder, DefaultIsHostOrderAndChangingItKeepsBytes) {
  Buffer b(8);
  EXPECT_EQ(b.getDataEncoding(), eLITTLE_ENDIAN);
  EXPECT_EQ(b.getSystemEncoding(), eLITTLE_ENDIAN);
  b << uint16_t(0x0102);
  b.setDataEncoding(eBIG_ENDIAN);
  EXPECT_EQ(dataOf(b), (Bytes{0x02, 0x01}));
  uint16_t v;
  b >> v;
  EXPECT_EQ(v, 0x0201);
}

// cbegin to cend spans the capacity, unlike dataOf, which stops at the end index and would be
// empty here.
TEST(BufferStorage, MadeZeroFilledWithFixedCapacity) {
  Buffer b(eBIG_ENDIAN, 5);
  EXPECT_EQ(b.getSize(), 5u);
  EXPECT_EQ(b.getDataSize(), 0u);
  EXPECT_EQ(Bytes(b.cbegin(), b.cend()), Bytes(5, 0));  // iterates the whole storage
}

// A size of 0 means "keep the capacity": the bytes are zeroed and the positions go back to 0, but
// the byte order stays. Another size replaces the capacity, as the last call shows.
TEST(BufferStorage, ResetZeroKeepsCapacityAndOrder) {
  Buffer b(eBIG_ENDIAN, 8);
  b << uint32_t(0xFFFFFFFF);
  b.seekg(2);
  b.reset(0);
  EXPECT_EQ(b.getSize(), 8u);
  EXPECT_EQ(b.tellg(), 0u);
  EXPECT_EQ(b.tellp(), 0u);
  EXPECT_EQ(b.getDataSize(), 0u);
  EXPECT_EQ(b.getDataEncoding(), eBIG_ENDIAN);
  EXPECT_EQ(Bytes(b.cbegin(), b.cend()), Bytes(8, 0));
  b.reset(3);
  EXPECT_EQ(b.getSize(), 3u);
}

// setRawData counts the bytes as data before the caller has filled them through the returned
// pointer. It also moves the read index back to 0, discarding the earlier seekg(5), so reading
// begins at the first byte filled in.
TEST(BufferStorage, SetRawDataDeclaresTheData) {
  Buffer b(eBIG_ENDIAN, 8);
  b.seekg(5);
  char* p = b.setRawData(4);
  p[0] = 0x12;
  p[1] = 0x34;
  EXPECT_EQ(b.tellg(), 0u);
  EXPECT_EQ(b.tellp(), 4u);
  EXPECT_EQ(b.getDataSize(), 4u);
  EXPECT_EQ(b.bytesAvailable(), 4u);
  uint16_t v;
  b >> v;
  EXPECT_EQ(v, 0x1234);
}

// Room is counted from the write index: 6 minus the 2 bytes written leaves 4, so 4 fit and 5 do
// not. The raw bytes are added as they are, without reordering.
TEST(BufferStorage, AddRawDataFillsExactlyTheRemainingRoom) {
  Buffer b(6);
  b << uint16_t(1);
  EXPECT_TRUE(b.canAccept(4));
  EXPECT_FALSE(b.canAccept(5));
  b.addRawData("abcd", 4);
  EXPECT_EQ(b.tellp(), 6u);
  EXPECT_EQ(b.getDataSize(), 6u);
  EXPECT_EQ(dataOf(b), (Bytes{1, 0, 'a', 'b', 'c', 'd'}));
}

// Each statement goes past the capacity by one byte: 2 + 5 and 3 + 4 against 6, and 5 against 4.
// EXPECT_DEATH runs it in a child process and looks for the message in its error output, so the
// test program itself goes on.
TEST(BufferStorageDeathTest, WritesBeyondCapacityStop) {
  EXPECT_DEATH({ Buffer b(6); b.seekp(2); b.addRawData("abcde", 5); }, "out of buffer");
  EXPECT_DEATH({ Buffer b(6); b.seekp(3); b << uint32_t(1); }, "out of buffer");
  EXPECT_DEATH({ Buffer b(4); b.setRawData(5); }, "out of buffer");
}

TEST(BufferStorageDeathTest, ReadsBeyondTheDataStop) {
  // Within the capacity but past the end index: still a caller bug.
  EXPECT_DEATH({ Buffer b(8); b << uint16_t(1); uint32_t v; b >> v; }, "out of buffer");
  // The plain seekg may go up to the capacity, so the move itself succeeds and the read is what
  // stops the program.
  EXPECT_DEATH({ Buffer b(8); b.seekg(8); char c; b >> c; }, "out of buffer");
}

// read is the form for input that may be short: it returns false where >> would end the program,
// and leaves the read index where it was, so the caller can still tell where the data broke off.
TEST(BufferStorage, CheckedReadReportsShortData) {
  Buffer b(eBIG_ENDIAN, 16);
  b << uint16_t(0xAABB) << uint32_t(0x01020304);
  uint32_t v = 0;
  uint16_t h = 0;
  EXPECT_TRUE(b.read(h));
  EXPECT_EQ(h, 0xAABB);
  EXPECT_TRUE(b.read(v));
  EXPECT_EQ(v, 0x01020304u);
  EXPECT_FALSE(b.read(h));  // nothing left
  EXPECT_EQ(b.tellg(), 6u);

  b.seekg(4);
  EXPECT_FALSE(b.read(v));  // 2 of 4 bytes left: nothing is read
  EXPECT_EQ(b.tellg(), 4u);
  // A record is checked as a whole too: Elf32_Rel needs 8 bytes and only 2 are left.
  Elf32_Rel rel;
  EXPECT_FALSE(b.read(rel));
}

// 100 is cut to the capacity of 16. Moving the write index to 6 leaves that end alone, and a data
// size of 2 then pulls the index back from 6 to 2, so it doesn't stand beyond the data.
TEST(BufferStorage, SetDataSizeIsBoundedAndPullsTheWriteIndexBack) {
  Buffer b(16);
  b.setDataSize(100);
  EXPECT_EQ(b.getDataSize(), 16u);
  b.seekp(6);
  b.setDataSize(2);
  EXPECT_EQ(b.getDataSize(), 2u);
  EXPECT_EQ(b.tellp(), 2u);
}

// Buffer of capacity 16 holding 4 data bytes, read index 2, write index 4.
struct SeekCase {
  const char* what;
  // Applied to the state described above; the numbers after it are all three positions expected
  // afterwards, so an index that should have stayed put is checked as well.
  std::function<void(Buffer&)> move;
  uint32_t readIdx, writeIdx, endIdx;
};

// seekg leaves the end index alone, while seekp raises it when it passes it and doesn't lower it
// when moving back. Offsets past a bound are clamped and do not fail.
TEST(BufferPositions, SeeksAreBounded) {
  using B = Buffer;
  // From end, a positive offset counts backwards. seekg starts at the end index, 4 - 1 = 3, but
  // seekp starts at the capacity, 16 - 3 = 13; zero or less stays at that start. An unknown
  // direction moves nothing.
  const SeekCase cases[] = {
      {"seekg(pos) bounded by capacity only", [](B& b) { b.seekg(12); }, 12, 4, 4},
      {"seekg(pos) past capacity", [](B& b) { b.seekg(99); }, 16, 4, 4},
      {"seekg beg bounded by end index", [](B& b) { b.seekg(12, B::beg); }, 4, 4, 4},
      {"seekg beg negative", [](B& b) { b.seekg(-3, B::beg); }, 0, 4, 4},
      {"seekg cur forward", [](B& b) { b.seekg(1, B::cur); }, 3, 4, 4},
      {"seekg cur past end", [](B& b) { b.seekg(10, B::cur); }, 4, 4, 4},
      {"seekg cur before 0 clamps", [](B& b) { b.seekg(-5, B::cur); }, 0, 4, 4},
      {"seekg end back", [](B& b) { b.seekg(1, B::end); }, 3, 4, 4},
      {"seekg end non-positive", [](B& b) { b.seekg(-7, B::end); }, 4, 4, 4},
      {"seekg end beyond start", [](B& b) { b.seekg(9, B::end); }, 0, 4, 4},
      {"seekg bad dir", [](B& b) { b.seekg(1, static_cast<B::seekdir>(7)); }, 2, 4, 4},
      {"seekp(pos) raises end", [](B& b) { b.seekp(10); }, 2, 10, 10},
      {"seekp(pos) past capacity", [](B& b) { b.seekp(40); }, 2, 16, 16},
      {"seekp(pos) below end", [](B& b) { b.seekp(1); }, 2, 1, 4},
      {"seekp beg", [](B& b) { b.seekp(12, B::beg); }, 2, 12, 12},
      {"seekp beg negative", [](B& b) { b.seekp(-1, B::beg); }, 2, 0, 4},
      {"seekp cur past capacity", [](B& b) { b.seekp(20, B::cur); }, 2, 16, 16},
      {"seekp cur before 0 clamps", [](B& b) { b.seekp(-9, B::cur); }, 2, 0, 4},
      {"seekp end non-positive", [](B& b) { b.seekp(-3, B::end); }, 2, 16, 16},
      {"seekp end back", [](B& b) { b.seekp(3, B::end); }, 2, 13, 13},
      {"seekp end beyond start", [](B& b) { b.seekp(30, B::end); }, 2, 0, 4},
      {"seekp bad dir", [](B& b) { b.seekp(1, static_cast<B::seekdir>(9)); }, 2, 4, 4},
      {"seekgp", [](B& b) { b.seekgp(9); }, 9, 9, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer b(16);
    // Writing four bytes sets the write and end index to 4; the seek below then puts the read
    // index at 2.
    b << uint32_t(0);
    b.seekg(2);
    c.move(b);
    EXPECT_EQ(b.tellg(), c.readIdx);
    EXPECT_EQ(b.tellp(), c.writeIdx);
    EXPECT_EQ(b.getDataSize(), c.endIdx);
  }
}

// The read index can stand beyond the data. 4 - 12 in unsigned numbers would wrap to a huge count,
// so the answer has to be 0 there; from 1 it is 4 - 1 = 3.
TEST(BufferPositions, NothingAvailablePastTheEnd) {
  Buffer b(16);
  b << uint32_t(0);
  b.seekg(12);
  EXPECT_EQ(b.bytesAvailable(), 0u);
  b.seekg(1);
  EXPECT_EQ(b.bytesAvailable(), 3u);
}

// Writing at 2 replaces bytes 2 and 3 and leaves the write index at 4, while the end index stays
// at 8. Had it followed the write index, the last four bytes would no longer count as data.
TEST(BufferPositions, OverwriteInsideTheDataKeepsTheEnd) {
  Buffer b(eBIG_ENDIAN, 8);
  b << uint32_t(0x11111111) << uint32_t(0x22222222);
  b.seekp(2);
  b << uint16_t(0xABCD);
  EXPECT_EQ(b.getDataSize(), 8u);
  EXPECT_EQ(dataOf(b), (Bytes{0x11, 0x11, 0xAB, 0xCD, 0x22, 0x22, 0x22, 0x22}));
}

// These are the sizes of the records in a 32-bit ELF file. File offsets are computed from them, so
// a field written too wide or left out would shift everything behind it.
TEST(BufferElfRecords, WireSizes) {
  struct {
    const char* what;
    std::function<void(Buffer&)> write;
    uint32_t size;
  } const cases[] = {
      {"Elf32_Ehdr", [](Buffer& b) { b << Elf32_Ehdr{}; }, 52},
      {"Elf32_Shdr", [](Buffer& b) { b << Elf32_Shdr{}; }, 40},
      {"Elf32_Phdr", [](Buffer& b) { b << Elf32_Phdr{}; }, 32},
      {"Elf32_Sym", [](Buffer& b) { b << Elf32_Sym{}; }, 16},
      {"Elf32_Rel", [](Buffer& b) { b << Elf32_Rel{}; }, 8},
      {"Elf32_Rela", [](Buffer& b) { b << Elf32_Rela{}; }, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 64 bytes hold the largest record, the header of 52.
    Buffer b(64);
    c.write(b);
    EXPECT_EQ(b.getDataSize(), c.size);
  }
}

// Each field is reordered by itself and the fields keep their sequence. The single bytes 0x12 and
// 0 are unaffected, and the two-byte 0xFFF1 ends the 16 bytes as FF F1.
TEST(BufferElfRecords, FieldsFollowTheBufferOrder) {
  Buffer b(eBIG_ENDIAN, 32);
  b << Elf32_Sym{0x01020304, 0x0A0B0C0D, 0x10, 0x12, 0x00, 0xFFF1};
  EXPECT_EQ(dataOf(b), (Bytes{1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0x10, 0x12, 0, 0xFF, 0xF1}));

  Buffer r(eLITTLE_ENDIAN, 16);
  // r_info is 0x503 and is stored as 03 05 00 00; the addend -4 is 0xFFFFFFFC and is stored as FC
  // FF FF FF. Reading it back must keep the sign.
  r << Elf32_Rela{0x20, (5u << 8) | 3, -4};
  EXPECT_EQ(dataOf(r), (Bytes{0x20, 0, 0, 0, 3, 5, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}));
  Elf32_Rela back{};
  r >> back;
  EXPECT_EQ(back.r_offset, 0x20u);
  EXPECT_EQ(back.r_info, (5u << 8) | 3);
  EXPECT_EQ(back.r_addend, -4);
}

TEST(BufferElfRecords, HeaderRoundTrip) {
  Elf32_Ehdr h{};
  // Different values in all the identification bytes would reveal a changed order or a missing
  // byte.
  for (int i = 0; i < EI_NIDENT; ++i) h.e_ident[i] = static_cast<unsigned char>(i + 1);
  h.e_type = ET_REL;
  h.e_machine = 0x8200;
  h.e_version = 1;
  h.e_entry = 0x1000;
  h.e_phoff = 52;
  h.e_shoff = 0x200;
  h.e_flags = 0x80000000;
  h.e_ehsize = 52;
  h.e_phentsize = 32;
  h.e_phnum = 2;
  h.e_shentsize = 40;
  h.e_shnum = 9;
  h.e_shstrndx = 8;
  // The capacity is exactly the header's size, so one byte too many would stop the program.
  Buffer b(eBIG_ENDIAN, 52);
  b << h;
  // Offset 18 follows the 16 identification bytes and the two of e_type. The cast keeps 0x82 from
  // being compared as a negative char.
  EXPECT_EQ(static_cast<uint8_t>(b.constData()[18]), 0x82);  // e_machine, most significant first
  Elf32_Ehdr back{};
  EXPECT_TRUE(b.read(back));
  // Comparing the memory is valid because the fields of Elf32_Ehdr add up to 52 bytes without
  // padding, and it covers them all at once.
  EXPECT_EQ(std::memcmp(&h, &back, sizeof h), 0);
}

}  // namespace
}  // namespace qv
