// Byte memory and data memory: absent bytes, byte order, flags kept by
// writes, delayed writes, the watch test, and the keys of breakpoints and
// watches.
#include <gtest/gtest.h>

#include <cstdint>

#include "model_machine.h"
#include "qvmodel_memory.h"

namespace model_test {
namespace {

using qvmodel::DBG_STAT_DM_BP;
using qvmodel::TByteMapD6;
using qvmodel::TComandRecord;

TComandRecord typed(uint32_t top) {
  TComandRecord r;
  r.top = top;
  return r;
}

TEST(ByteMapTest, AbsentBytesReadFFAndCostNothing) {
  TByteMapD6 map;
  EXPECT_EQ(map.Read(0), 0xFF);
  EXPECT_EQ(map.Read(0xFFFFFFFF), 0xFF);
  EXPECT_EQ(map.ReadLE(0x1000, 8), ~uint64_t{0});
  EXPECT_EQ(map.PageCount(), 0u);
  map.SetFlag(0x5000, false);  // clearing a flag on an absent byte
  EXPECT_FALSE(map.Flag(0x5000));
  EXPECT_EQ(map.Read(0x5000), 0xFF);
  // A touched page holds 0xFF around the written byte.
  map.Write(0x2345, 0x00);
  EXPECT_EQ(map.Read(0x2344), 0xFF);
  EXPECT_EQ(map.Read(0x2345), 0x00);
  EXPECT_EQ(map.PageCount(), 1u);
  map.Clear();
  EXPECT_EQ(map.Read(0x2345), 0xFF);
  EXPECT_EQ(map.PageCount(), 0u);
}

TEST(ByteMapTest, FlagsSurviveWritesAndValuesSurviveFlags) {
  TByteMapD6 map;
  map.Write(0x10, 0x42);
  map.SetFlag(0x10, true);
  EXPECT_EQ(map.Read(0x10), 0x42);
  map.Write(0x10, 0x43);
  EXPECT_TRUE(map.Flag(0x10));
  map.SetFlag(0x10, true);  // twice on, once off: clear
  map.SetFlag(0x10, false);
  EXPECT_FALSE(map.Flag(0x10));
  EXPECT_FALSE(map.AnyFlagSet());
  EXPECT_EQ(map.Read(0x10), 0x43);
}

// Kept decodings go when a write touches a byte decoded as code, or makes
// a page (its bytes may have been decoded from the image), and only then:
// data beside the code on a made page keeps them.
TEST(ByteMapTest, OnlyWritesToDecodedBytesDropKeptDecodings) {
  TByteMapD6 map;
  uint64_t before = map.CodeGeneration();
  map.Write(0xFFC, 0);
  EXPECT_NE(map.CodeGeneration(), before);
  map.Write(0x1000, 0);
  map.MarkCode(0xFFC, 8);  // a command word and its value word across two pages
  const uint64_t kept = map.CodeGeneration();
  struct Case {
    uint32_t address;
    unsigned width;
    bool drops;
  } cases[] = {
      {0xFF8, 4, false}, {0x1004, 4, false}, {0x800, 8, false}, {0xFFA, 2, false},  // beside the code
      {0xFFB, 2, true},  {0x1003, 1, true},  {0xFF8, 8, true},  {0x1000, 4, true},   // onto it
  };
  for (const Case& c : cases) {
    map.MarkCode(0xFFC, 8);
    before = map.CodeGeneration();
    map.WriteLE(c.address, 0, c.width);
    EXPECT_EQ(map.CodeGeneration() != before, c.drops) << std::hex << c.address << " width " << c.width;
  }
  EXPECT_NE(map.CodeGeneration(), kept);
  // A page's marks go with the decodings they kept: until the code is
  // decoded again, writing it drops nothing more.
  map.MarkCode(0x2000, 4);
  map.Write(0x2001, 1);
  const uint64_t dropped = map.CodeGeneration();
  map.Write(0x2002, 1);
  EXPECT_EQ(map.CodeGeneration(), dropped);
}

TEST(DataMemoryTest, ByteOrderAndWidths) {
  Machine m;
  auto& dm = m.data.DataMemory;
  struct Case {
    uint32_t address;
    unsigned width;
    uint64_t value;
    uint8_t low, high;  // bytes at address and address + width - 1
  };
  const Case cases[] = {
      {0x100, 1, 0xAB, 0xAB, 0xAB},
      {0x200, 2, 0x1234, 0x34, 0x12},
      {0x300, 4, 0x11223344, 0x44, 0x11},
      {0x400, 8, 0x0102030405060708, 0x08, 0x01},
      {0xFFC, 8, 0x8877665544332211, 0x11, 0x88},         // across a page boundary
      {0xFFFFFFFC, 8, 0xF0E0D0C0B0A09080, 0x80, 0xF0},   // wraps to address 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    switch (c.width) {
      case 1: dm.Write_b(c.value, c.address); break;
      case 2: dm.Write_s(c.value, c.address); break;
      case 4: dm.Write_l(c.value, c.address); break;
      default: dm.Write_q(c.value, c.address); break;
    }
    EXPECT_EQ(m.pm.Read(c.address), c.low);
    EXPECT_EQ(m.pm.Read(uint32_t(c.address + c.width - 1)), c.high);
    EXPECT_EQ(m.pm.Read(uint32_t(c.address + c.width)), 0xFF);
    uint8_t b;
    uint16_t s;
    uint32_t l;
    uint64_t q;
    dm.ReadMem_b(&b, c.address);
    dm.ReadMem_s(&s, c.address);
    dm.ReadMem_l(&l, c.address);
    dm.ReadMem_q(&q, c.address);
    const uint64_t padded = c.width == 8 ? c.value : c.value | (~uint64_t{0} << (8 * c.width));
    EXPECT_EQ(b, uint8_t(padded));
    EXPECT_EQ(s, uint16_t(padded));
    EXPECT_EQ(l, uint32_t(padded));
    EXPECT_EQ(q, padded);
    // The operand read takes its width from the type, zero-extended.
    EXPECT_EQ(dm.fReadD6(c.address, typed(c.width == 8 ? 8 : c.width)), c.value);
  }
  EXPECT_EQ(m.pm.Read(0), 0xC0);  // the wrapped write's fifth byte
  // Widths by type: 1 b, 2 s, 4 l and f, 8 for the rest (packed included).
  dm.Write_q(0x8877665544332211, 0x800);
  const struct {
    uint32_t top;
    uint64_t value;
  } byType[] = {{1, 0x11}, {2, 0x2211}, {4, 0x44332211}, {5, 0x44332211}, {8, 0x8877665544332211},
                {10, 0x8877665544332211}, {0, 0x8877665544332211}, {15, 0x8877665544332211}};
  for (const auto& t : byType) EXPECT_EQ(dm.fReadD6(0x800, typed(t.top)), t.value) << t.top;
}

TEST(DataMemoryTest, TwoByteReadOverAHalfPresentPair) {
  Machine m;
  m.data.DataMemory.Write_b(0x7F, 0x40);
  uint16_t s;
  m.data.DataMemory.ReadMem_s(&s, 0x40);
  EXPECT_EQ(s, 0xFF7F);
}

TEST(DataMemoryTest, DelayedWritesLandAtCommitInOrder) {
  Machine m;
  auto& dm = m.data.DataMemory;
  dm.Write_q(0x1111111111111111, 0x100);
  dm.DelayWrite(0xAABB, 0x100, 2);
  dm.DelayWrite(0xCC, 0x101, 1);  // same byte later: wins
  dm.DelayWrite(0x55, 0x104, 3);  // an odd width moves 8 bytes
  EXPECT_EQ(dm.fReadD6(0x100, typed(8)), 0x1111111111111111u);  // same paragraph: old value
  EXPECT_EQ(dm.DelayedCount(), 3u);
  dm.Write_execute();
  EXPECT_EQ(dm.DelayedCount(), 0u);
  EXPECT_EQ(dm.fReadD6(0x100, typed(4)), 0x1111CCBBu);
  EXPECT_EQ(dm.fReadD6(0x104, typed(8)), 0x55u);
  // The debugger's write is never queued, even beside queued program writes.
  dm.DelayWrite(1, 0x200, 1);
  dm.Write_q(7, 0x208);
  EXPECT_EQ(dm.fReadD6(0x208, typed(8)), 7u);
  EXPECT_EQ(dm.DelayedCount(), 1u);
  // Initialisation drops what is queued.
  dm.fInicialize(&m.pm.Map, &m.status);
  dm.Write_execute();
  EXPECT_EQ(m.pm.Read(0x200), 0xFF);
}

TEST(DataMemoryTest, ModelsKeepTheirOwnMemoryAndQueue) {
  Machine a, b;
  a.data.DataMemory.DelayWrite(0x12, 0x10, 1);
  b.pm.SetDMInteruption(2, true);
  b.data.DataMemory.Write_execute();
  EXPECT_EQ(b.pm.Read(0x10), 0xFF);
  EXPECT_EQ(a.data.DataMemory.DelayedCount(), 1u);
  a.data.DataMemory.fReadD6(0x10, typed(8));
  EXPECT_EQ(a.status.load(), 0);
  b.data.DataMemory.fReadD6(0x10, typed(8));
  EXPECT_EQ(b.status.load(), DBG_STAT_DM_BP);
  a.data.DataMemory.Write_execute();
  EXPECT_EQ(a.pm.Read(0x10), 0x12);
  EXPECT_EQ(b.pm.Read(0x10), 0xFF);
}

// A watch on word w flags byte 8w; the program's access meets it when any
// word it touches is w: a long at 8w+4, a short at 8w+2, any byte of the
// word, and accesses that straddle into it from either side.
TEST(DataMemoryTest, AnAccessMeetsTheWatchOfEveryWordItTouches) {
  constexpr uint32_t w = 0x40;  // byte 0x200
  const struct {
    uint32_t address;
    unsigned width;
    bool meets;
  } cases[] = {
      {8 * w, 1, true},      {8 * w, 8, true},      {8 * w + 4, 4, true},  {8 * w + 2, 2, true},
      {8 * w + 1, 1, true},  {8 * w + 7, 1, true},  {8 * w + 6, 4, true},  {8 * w - 1, 2, true},
      {8 * w - 4, 8, true},  {8 * w - 2, 4, true},  {8 * w + 8, 1, false}, {8 * w + 8, 8, false},
      {8 * w - 8, 8, false}, {8 * w - 1, 1, false}, {8 * w - 4, 4, false},
  };
  const uint32_t topOf[9] = {0, 1, 2, 0, 4, 0, 0, 0, 8};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
    Machine m;
    m.pm.SetDMInteruption(w, true);
    m.data.DataMemory.fReadD6(c.address, typed(topOf[c.width]));
    EXPECT_EQ(m.status.load() == DBG_STAT_DM_BP, c.meets);
    m.status = 0;
    m.data.DataMemory.DelayWrite(0, c.address, c.width);
    EXPECT_EQ(m.status.load() == DBG_STAT_DM_BP, c.meets);
    m.status = 0;
    m.data.DataMemory.Write_execute();  // the commit makes no second test
    EXPECT_EQ(m.status.load(), 0);
  }
}

// Across a page end, and across the top of memory, both words count.
TEST(DataMemoryTest, AnAccessAcrossAPageEndMeetsTheWatchesOfBothWords) {
  const struct {
    uint64_t word;
    uint32_t address;
    unsigned width;
    bool meets;
  } cases[] = {
      {0x1FF, 0xFFC, 4, true},       {0x200, 0xFFE, 4, true},  {0x1FF, 0xFFE, 4, true},
      {0x201, 0xFFE, 4, false},      {0x0, 0xFFFFFFFC, 8, true}, {0x1FFFFFFF, 0xFFFFFFFC, 8, true},
      {0x1, 0xFFFFFFFC, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " at " << c.address);
    Machine m;
    m.pm.SetDMInteruption(c.word, true);
    m.data.DataMemory.fReadD6(c.address, typed(c.width));
    EXPECT_EQ(m.status.load() == DBG_STAT_DM_BP, c.meets);
    m.status = 0;
    m.data.DataMemory.DelayWrite(0, c.address, c.width);
    EXPECT_EQ(m.status.load() == DBG_STAT_DM_BP, c.meets);
  }
}

TEST(DataMemoryTest, DebuggerAccessesNeverMeetAWatch) {
  Machine m;
  m.pm.SetDMInteruption(3, true);
  auto& dm = m.data.DataMemory;
  uint64_t q;
  uint8_t b;
  dm.ReadMem_q(&q, 3 * 8);  // the debugger's word read (PrintMem)
  dm.ReadMem_b(&b, 3 * 8);  // a dump
  dm.Write_q(0x99, 3 * 8);  // SetMem
  EXPECT_EQ(m.status.load(), 0);
  EXPECT_TRUE(m.pm.BreakFlag(3 * 8));  // and the flag stays
  dm.ReadMem_q(&q, 3 * 8);
  EXPECT_EQ(q, 0x99u);
}

// Keys are the 32-bit byte address: a breakpoint or watch hits where it was
// set, at any address, and a sign-extended address names its low 32 bits.
TEST(DataMemoryTest, FlagKeysAreTheFull32BitAddress) {
  const struct {
    uint64_t address;
    uint32_t key;
  } breakpoints[] = {
      {0x3FFFF, 0x3FFFF},
      {0x40000, 0x40000},
      {0x7FFFF, 0x7FFFF},
      {0x80000000, 0x80000000},
      {0xFFFFFFFC, 0xFFFFFFFC},
      {0xFFFFFFFF80000000, 0x80000000},
      {0x100000010, 0x10},
  };
  for (const auto& c : breakpoints) {
    Machine m;
    m.pm.SetPMInteruption(c.address, true);
    EXPECT_TRUE(m.pm.BreakFlag(c.key)) << std::hex << c.address;
    EXPECT_FALSE(m.pm.BreakFlag(c.key - 1));
    EXPECT_FALSE(m.pm.BreakFlag(0));
    EXPECT_EQ(m.pm.Read(c.key), 0xFF);  // a flag on an absent byte keeps 0xFF
    m.pm.SetPMInteruption(c.address, false);
    EXPECT_FALSE(m.pm.BreakFlag(c.key));
  }
  const struct {
    uint64_t word;
    uint32_t key;
  } watches[] = {
      {0xFFFF, 0x7FFF8},    {0x10000, 0x80000},          {0x7FFFF, 0x3FFFF8},
      {0x10000000, 0x80000000}, {0x1FFFFFFF, 0xFFFFFFF8}, {0x20000001, 0x8},
  };
  for (const auto& c : watches) {
    Machine m;
    m.pm.SetDMInteruption(c.word, true);
    EXPECT_TRUE(m.pm.BreakFlag(c.key)) << std::hex << c.word;
    EXPECT_FALSE(m.pm.BreakFlag(1));
    m.data.DataMemory.fReadD6(c.key, typed(8));
    EXPECT_EQ(m.status.load(), DBG_STAT_DM_BP);
  }
}

TEST(DataMemoryTest, ProgramAndDataFlagsAreOneFlag) {
  Machine m;
  m.pm.SetPMInteruption(0x80, true);  // byte 0x80 is word 0x10
  m.data.DataMemory.fReadD6(0x80, typed(1));
  EXPECT_EQ(m.status.load(), DBG_STAT_DM_BP);
  m.pm.SetDMInteruption(0x10, false);
  EXPECT_FALSE(m.pm.BreakFlag(0x80));
}

}  // namespace
}  // namespace model_test
