// The model's byte memory, shared by program and data memory, and the data
// memory's accessors for the program and for the debugger.
//
// Every 32-bit byte address holds a byte and one flag that serves as program
// breakpoint and as data watchpoint. Memory is kept in 4 KiB pages made when
// first written or flagged; a byte nobody wrote reads 0xFF, or the image's
// byte when a loaded segment covers it. Reads never make a page: an image
// page nobody wrote is read through one scratch page filled from the image,
// so a large zero-filled segment costs nothing however much of it is read.
//
//   TByteMapD6 map;
//   map.Write(0x100, 0x34);  map.Read(0x100) == 0x34;  map.Read(0x101) == 0xFF
//   map.SetFlag(0x100, true);  map.WatchedWord(0x104, 4) == true
//
// The program's own accesses (operand reads, memory-writing commands) make
// the watch test and write delayed; the debugger's accesses do neither:
//
//   TDataMemoryD6 dm;  dm.fInicialize(&map, &status);
//   dm.DelayWrite(0x1234, 0x200, 2);   // queued; watch test made now
//   dm.Write_execute();                 // 0x34 at 0x200, 0x12 at 0x201
//
// Nothing here takes a lock, and a read may make a page of the image: one
// thread at a time uses a model's memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "qvmodel_command.h"

namespace qvmodel {

// A loaded image: what memory holds before anything is written. Its
// loadable segments are taken in program-header order, and where two cover
// one byte, the first one's byte counts.
//
// However many segments name the same file bytes or cover the same
// addresses, each file byte is read and kept once, and the segments are
// flattened into disjoint pieces when loaded: loading costs the file's size
// and the headers, a page filled costs the pieces on it.
class TImageD6 {
 public:
  struct Segment {
    uint32_t address = 0;   // p_paddr
    uint32_t length = 0;    // bytes placed from `address` on, wrapping mod 2^32
    uint32_t fileSize = 0;  // the first of them from the file (at most `length`); zeros follow
    uint64_t offset = 0;    // p_offset of the file bytes
    size_t index = 0;       // its program header's position, for messages
  };
  // Reads `size` file bytes at `offset` into `to`; false when it can't.
  using TReader = std::function<bool(uint64_t offset, uint8_t* to, size_t size)>;

  TImageD6() = default;
  // Reads the file bytes the segments name through `read`; on failure
  // *failed (when given) is the index of a segment whose bytes can't be
  // read, and the image is empty.
  bool Load(const std::vector<Segment>& segments, const TReader& read, size_t* failed = nullptr);

  // Whether any segment covers a byte of page `page` (address >> 12).
  bool CoversPage(uint32_t page) const;
  // Fills `bytes` (one page, already 0xFF) with the image's bytes of `page`.
  void FillPage(uint32_t page, uint8_t* bytes) const;

 private:
  // Addresses [start, end) (end at most 2^32) of one segment alone, with
  // their bytes from `bytes` on, or zeros when it is null.
  struct Piece {
    uint64_t start = 0, end = 0;
    const uint8_t* bytes = nullptr;
  };
  struct FileRange {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
  };

  bool ReadFileRanges(const std::vector<Segment>& segments, const TReader& read, size_t* failed);
  // Where the file byte at `offset` is kept (it lies in a range read).
  const uint8_t* FileByte(uint64_t offset) const;
  // The pieces of segment part [start, end) with bytes from `bytes` (or
  // zeros) that no earlier part covers; `covered` holds the earlier parts'
  // addresses, merged.
  void AddPart(uint64_t start, uint64_t end, const uint8_t* bytes, std::map<uint64_t, uint64_t>* covered);

  std::vector<FileRange> mFile;  // by offset, disjoint
  std::vector<Piece> mPieces;    // by address, disjoint
  std::vector<std::pair<uint32_t, uint32_t>> mPages;  // covered page ranges, merged and sorted
};

class TByteMapD6 {
 public:
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kPageSize = 1u << kPageBits;

  TByteMapD6();
  ~TByteMapD6();
  TByteMapD6(const TByteMapD6&) = delete;
  TByteMapD6& operator=(const TByteMapD6&) = delete;

  uint8_t Read(uint32_t address);
  // Keeps the byte's flag.
  void Write(uint32_t address, uint8_t value);
  // n bytes at address, address + 1, ... (wrapping), little-endian.
  uint64_t ReadLE(uint32_t address, unsigned n);
  void WriteLE(uint32_t address, uint64_t value, unsigned n);

  bool Flag(uint32_t address) const;
  // Keeps the byte's value.
  void SetFlag(uint32_t address, bool on);
  // The watch test of an access of n bytes from address on: whether a data
  // word it touches (8 bytes from 8w) carries the flag of its first byte,
  // where a watch on word w sits. So a long at 8w+4 or a short at 8w+2
  // meets the watch on w, and so does any neighbour in the same word.
  bool WatchedWord(uint32_t address, unsigned n) const;
  // Whether the page holding the address carries a flag: one load, so the
  // per-command breakpoint test costs nothing on flag-free pages.
  bool PageFlagged(uint32_t address) const {
    const uint32_t page = address >> kPageBits;
    return (mFlaggedPages[page / 64] >> (page % 64) & 1) != 0;
  }
  // Whether any byte of memory carries a flag.
  bool AnyFlagSet() const { return mFlaggedPageCount != 0; }
  // The program's read of n bytes (1, 2, 4 or 8): the watch test (a watched
  // word sets `watchBit` in *status) and the little-endian value.
  uint64_t ReadWatched(uint32_t address, unsigned n, std::atomic<uint8_t>* status, uint8_t watchBit) {
    const uint32_t offset = address & (kPageSize - 1);
    if (offset + n <= kPageSize) {
      if (const Page* page = Find(address)) {
        if (page->flagCount != 0 && status != nullptr && WatchedWord(address, n)) status->fetch_or(watchBit);
        return LoadLE(page->bytes + offset, n);
      }
      // The image page read last; a page not made carries no flag.
      if (address >> kPageBits == mScratchPage) return LoadLE(mScratch.get() + offset, n);
    }
    return ReadWatchedSlow(address, n, status, watchBit);
  }

  // Forgets every byte and flag; the image stays and shows through again.
  void Clear();

  // Decoded commands may be kept by address while their bytes stay as they
  // are: MarkCode notes bytes a decoder read as commands, and the generation
  // moves on whenever a write touches such a byte, a page is made (its
  // bytes may have been decoded from the image) or memory is cleared, which
  // drops every kept decoding. Data written beside code keeps them.
  void MarkCode(uint32_t address, unsigned n);
  uint64_t CodeGeneration() const { return mCodeGeneration; }
  // Replaces the image under the memory; the caller clears first.
  void SetImage(std::shared_ptr<const TImageD6> image) {
    mImage = std::move(image);
    mScratchPage = kNoPage;
    ++mCodeGeneration;
  }
  const TImageD6* Image() const { return mImage.get(); }
  // Pages made so far (what the memory costs).
  size_t PageCount() const { return mPageCount; }

 private:
  struct Page {
    uint8_t bytes[kPageSize];
    uint64_t flags[kPageSize / 64];
    uint64_t code[kPageSize / 64];  // bytes decoded as commands (MarkCode)
    uint32_t flagCount;  // set flags on this page, so a flag-free page is one test
    bool hasCode;        // some code bit is set
  };
  using PageTable = std::array<std::unique_ptr<Page>, 1024>;

  // n bytes (1, 2, 4 or 8) little-endian, as the host stores them: one load.
  static uint64_t LoadLE(const uint8_t* p, unsigned n) {
    switch (n) {
      case 1: return p[0];
      case 2: return Load<uint16_t>(p);
      case 4: return Load<uint32_t>(p);
      default: return Load<uint64_t>(p);
    }
  }
  template <typename T>
  static uint64_t Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  Page* Find(uint32_t address) const {
    const PageTable* table = mDirectory[address >> 22].get();
    return table ? (*table)[(address >> kPageBits) & 1023].get() : nullptr;
  }
  // The bytes of the page holding the address as they read now: its own
  // page, the image's bytes in the scratch page, or null (all 0xFF).
  const uint8_t* PageBytes(uint32_t address);
  uint64_t ReadWatchedSlow(uint32_t address, unsigned n, std::atomic<uint8_t>* status, uint8_t watchBit);
  Page* Touch(uint32_t address);  // the page, made when absent
  Page* Make(uint32_t address);
  // A write is about to change n bytes of the page from offset on.
  void Written(Page* page, uint32_t offset, unsigned n) {
    if (page->hasCode) WrittenToCodePage(page, offset, n);
  }
  void WrittenToCodePage(Page* page, uint32_t offset, unsigned n);

  static constexpr uint32_t kNoPage = ~uint32_t{0};

  std::array<std::unique_ptr<PageTable>, 1024> mDirectory;
  std::shared_ptr<const TImageD6> mImage;
  // One image page nobody wrote, as read: page number mScratchPage.
  uint32_t mScratchPage = kNoPage;
  std::unique_ptr<uint8_t[]> mScratch;
  // Bit p: page p has a flag set (its flagCount is not 0).
  std::unique_ptr<uint64_t[]> mFlaggedPages;
  size_t mFlaggedPageCount = 0;
  size_t mPageCount = 0;
  uint64_t mCodeGeneration = 0;
};

// Data memory: the typed accessors over one model's byte memory.
class TDataMemoryD6 {
 public:
  // Binds the memory and the status register whose watch bit the program's
  // accesses set; empties the delayed-write list.
  void fInicialize(TByteMapD6* memory, std::atomic<uint8_t>* status);

  // The program's accesses: watch test, then the read, or the write queued
  // until Write_execute.
  // Operand read at the width of the command's type, zero-extended.
  uint64_t fReadD6(uint32_t address, const TComandRecord& command) {
    return ReadOperand(address, d6MemoryWidth(command.top));
  }
  uint64_t ReadOperand(uint32_t address, unsigned width) {
    return Memory->ReadWatched(address, width, StatusPtr, DBG_STAT_DM_BP);
  }
  // width 1, 2, 4 or 8 bytes (anything else counts as 8).
  void DelayWrite(uint64_t value, uint32_t address, unsigned width) {
    if (width != 1 && width != 2 && width != 4) width = 8;
    WatchTest(address, width);
    mDelayed.push_back({value, address, width});
  }
  // Makes the queued writes, oldest first, and empties the queue.
  void Write_execute() {
    if (!mDelayed.empty()) WriteQueued();
  }
  // Empties the queue; nothing is written.
  void DropDelayed() { mDelayed.clear(); }
  size_t DelayedCount() const { return mDelayed.size(); }

  // The debugger's accesses: at once, no watch test.
  void Write(uint8_t value, uint64_t address);
  void Write_b(uint64_t value, uint32_t address) { Memory->WriteLE(address, value, 1); }
  void Write_s(uint64_t value, uint32_t address) { Memory->WriteLE(address, value, 2); }
  void Write_l(uint64_t value, uint32_t address) { Memory->WriteLE(address, value, 4); }
  void Write_q(uint64_t value, uint32_t address) { Memory->WriteLE(address, value, 8); }
  void ReadMem_b(uint8_t* out, uint32_t address);
  void ReadMem_s(uint16_t* out, uint32_t address);
  void ReadMem_l(uint32_t* out, uint32_t address);
  void ReadMem_q(uint64_t* out, uint32_t address);

  TByteMapD6* Memory = nullptr;
  std::atomic<uint8_t>* StatusPtr = nullptr;

 private:
  struct DelayedWrite {
    uint64_t value;
    uint32_t address;
    unsigned width;
  };

  // Flag-free pages, the common case, cost two loads.
  void WatchTest(uint32_t address, unsigned width) {
    if (Memory->PageFlagged(address) || Memory->PageFlagged(address + (width - 1))) WatchTestSlow(address, width);
  }
  void WatchTestSlow(uint32_t address, unsigned width);
  void WriteQueued();

  std::vector<DelayedWrite> mDelayed;
};

}  // namespace qvmodel
