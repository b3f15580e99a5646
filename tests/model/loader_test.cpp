// Image loading into program memory: placement by physical address, zero
// fill, overlaps, reloads, and images that must be refused whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model_image.h"
#include "model_machine.h"
#include "qvmodel_model.h"
#include "qv_test_support.h"

namespace model_test {
namespace {

class LoaderTest : public ::testing::Test {
 protected:
  std::string Write(const ImageSpec& spec, const std::string& name = "image.bin") {
    return writeImage(dir + name, spec);
  }
  // Loads into the machine; the load's result.
  bool Load(const std::string& path) {
    OpenedImage image(path);
    return m.pm.fInicialize(image.fd, image.elf, image.phdrs, image.ehdr, &m.data);
  }
  uint8_t At(uint32_t address) { return m.pm.Read(address); }

  std::string dir = qv_test::makeTempDir("model_loader_");
  Machine m;
};

TEST_F(LoaderTest, SegmentsLandAtTheirPhysicalAddresses) {
  ImageSpec spec;
  spec.segments = {{0x0, words({0x02880041, 0x11223344})}, {0x2000, words({0xCAFEF00D})}};
  m.data.FetchAddress = m.data.NextAddress = 0x40;
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  EXPECT_TRUE(m.pm.Loaded);
  EXPECT_EQ(m.data.FetchAddress, 0u);
  EXPECT_EQ(m.data.NextAddress, 0u);
  // One memory: a data read at a text address sees the program.
  qvmodel::TComandRecord quad;
  quad.top = 8;
  EXPECT_EQ(m.data.DataMemory.fReadD6(0, quad), 0x1122334402880041u);
  EXPECT_EQ(m.data.DataMemory.fReadD6(0x2000, quad), 0xFFFFFFFFCAFEF00Du);
  EXPECT_EQ(At(0x8), 0xFF);
  EXPECT_EQ(At(0x1FFF), 0xFF);
}

TEST_F(LoaderTest, ZeroFillAndPartialFill) {
  ImageSpec spec;
  spec.segments = {{0x100, "", 16}, {0x200, words({0x04030201, 0x08070605}), 16}};
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  EXPECT_EQ(At(0xFF), 0xFF);
  for (uint32_t a = 0x100; a < 0x110; ++a) EXPECT_EQ(At(a), 0) << std::hex << a;
  EXPECT_EQ(At(0x110), 0xFF);
  // p_filesz 8 below p_memsz 16: the file's bytes, then zeros (a C .bss).
  EXPECT_EQ(At(0x207), 8);
  for (uint32_t a = 0x208; a < 0x210; ++a) EXPECT_EQ(At(a), 0) << std::hex << a;
  EXPECT_EQ(At(0x210), 0xFF);
}

// The zeros past a segment's file bytes are the segment's own: an earlier
// segment keeps its bytes there, a later one does not show through them,
// and a reload brings them back after a write.
TEST_F(LoaderTest, ZerosPastTheFileBytesFollowTheSegmentOrder) {
  ImageSpec spec;
  spec.segments = {{0x1004, words({0xAAAAAAAA})},
                   {0x1000, words({0x44332211}), 0x10},
                   {0x1008, std::string(0x10, '\x77')}};
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  const uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0,
                              0,    0,    0,    0,    0x77, 0x77};
  for (uint32_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(At(0x1000 + i), expected[i]) << i;
  m.pm.Map.Write(0x100C, 5);
  m.pm.fReload();
  EXPECT_EQ(At(0x100C), 0);
}

TEST_F(LoaderTest, OverlapKeepsTheFirstSegmentsBytes) {
  ImageSpec spec;
  spec.segments = {{0x10, words({0xAAAAAAAA})}, {0x0, std::string(0x20, '\x55')}, {0x1C, "", 8}};
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  EXPECT_EQ(At(0x0F), 0x55);
  for (uint32_t a = 0x10; a < 0x14; ++a) EXPECT_EQ(At(a), 0xAA);
  EXPECT_EQ(At(0x1F), 0x55);  // the second segment came before the zero fill
  EXPECT_EQ(At(0x20), 0x00);  // beyond the second segment, the third's zeros
  EXPECT_EQ(At(0x24), 0xFF);
}

// Random overlapping segments, some wrapping past 2^32, against a byte
// by byte first-segment-wins placement: every page the image covers reads
// as the naive placement says, and no other page is covered.
TEST(ImageTest, FlattenedSegmentsReadAsPlacedByteByByte) {
  std::mt19937 random(47);
  std::vector<uint8_t> file(0x4000);
  for (uint8_t& b : file) b = static_cast<uint8_t>(random());
  const qvmodel::TImageD6::TReader read = [&](uint64_t offset, uint8_t* to, size_t size) {
    if (offset + size > file.size()) return false;
    std::copy(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset + size), to);
    return true;
  };
  const uint32_t bases[] = {0x0, 0xFFFFC000u};  // a window near 0, one across 2^32
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<qvmodel::TImageD6::Segment> segments(1 + random() % 12);
    std::map<uint32_t, uint8_t> placed;  // address -> byte, the first segment's
    for (size_t i = 0; i < segments.size(); ++i) {
      qvmodel::TImageD6::Segment& s = segments[i];
      s.address = bases[random() % 2] + random() % 0x6000;
      s.length = random() % 0x3000;
      s.fileSize = s.length == 0 ? 0 : random() % (s.length + 1);
      s.offset = random() % (file.size() - s.fileSize + 1);
      s.index = i;
      for (uint32_t j = 0; j < s.length; ++j)
        placed.emplace(s.address + j, j < s.fileSize ? file[s.offset + j] : 0);
    }
    qvmodel::TImageD6 image;
    ASSERT_TRUE(image.Load(segments, read));
    std::set<uint32_t> pages;
    for (const auto& byte : placed) pages.insert(byte.first >> 12);
    for (uint32_t page : pages) {
      ASSERT_TRUE(image.CoversPage(page)) << page;
      uint8_t bytes[4096];
      std::memset(bytes, 0xFF, sizeof bytes);
      image.FillPage(page, bytes);
      for (uint32_t j = 0; j < 4096; ++j) {
        auto it = placed.find((page << 12) + j);
        ASSERT_EQ(bytes[j], it == placed.end() ? 0xFF : it->second) << std::hex << (page << 12) + j;
      }
    }
    for (uint32_t page : {0x10u, 0x80000u, 0xFFFF0u})
      EXPECT_EQ(image.CoversPage(page), pages.count(page) != 0) << page;
  }
}

// A read that fails names a segment whose bytes it was to bring, and the
// image stays empty.
TEST(ImageTest, AFailedReadNamesItsSegment) {
  qvmodel::TImageD6 image;
  std::vector<qvmodel::TImageD6::Segment> segments(3);
  segments[0] = {0x0, 16, 16, 0x100, 4};
  segments[1] = {0x1000, 16, 0, 0, 5};
  segments[2] = {0x2000, 16, 16, 0x900, 7};
  size_t failed = 0;
  EXPECT_FALSE(image.Load(segments, [](uint64_t offset, uint8_t*, size_t) { return offset < 0x800; }, &failed));
  EXPECT_EQ(failed, 7u);
  EXPECT_FALSE(image.CoversPage(0));
}

// Program headers that name the same file bytes, 65,533 of them over 64 KiB
// at one address: loading reads the bytes once and a page is filled from
// the one piece that holds it. Run in a child under limits, where each
// header's own copy (4 GiB) or a walk of every header for each page would
// end it.
TEST_F(LoaderTest, ManyHeadersOverTheSameBytesCostTheFileOnce) {
  constexpr size_t kHeaders = 65533;
  constexpr uint32_t kSize = 0x10000;
  ImageSpec spec;
  spec.tableFirst = true;
  std::string data(kSize, '\0');
  for (uint32_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 7);
  spec.segments.push_back({0x0, data});
  const uint32_t offset = static_cast<uint32_t>(sizeof(Elf32_Ehdr) + kHeaders * sizeof(Elf32_Phdr));
  for (size_t i = 1; i < kHeaders; ++i) {
    SegmentSpec same;
    same.headerOnly = true;
    same.offset = offset;
    same.filesz = same.memsz = kSize;
    same.paddr = static_cast<uint32_t>(i % 8) * 0x1000;  // partly over each other
    spec.segments.push_back(same);
  }
  const std::string path = Write(spec);
  const qv_test::LimitedRun run = qv_test::runLimited(
      [&] {
        if (!Load(path)) return 1;
        // Past the first segment, the first header whose copy reaches there.
        auto expected = [&](uint32_t x) {
          const uint32_t shift = x < kSize ? 0 : ((x - kSize) / 0x1000 + 1) * 0x1000;
          return static_cast<uint8_t>((x - shift) * 7);
        };
        for (uint32_t x = 0; x < kSize + 7 * 0x1000; x += 0x3FF)
          if (At(x) != expected(x)) return 2;
        return At(kSize + 7 * 0x1000) == 0xFF ? 0 : 3;
      },
      120, size_t(512) << 20);
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.grownKiB, 64 * 1024);
}

// A segment whose file bytes don't fit in the memory there is refuses the
// load (a sparse 1 GiB of them, under a lower limit), with memory empty.
TEST_F(LoaderTest, SegmentsPastTheMemoryLeftAreRefused) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#else
  SegmentSpec big;
  big.headerOnly = true;
  big.offset = 0x1000;
  big.filesz = big.memsz = 1u << 30;
  ImageSpec spec;
  spec.segments = {big};
  const std::string path = Write(spec);
  ASSERT_EQ(truncate(path.c_str(), 0x1000 + (1l << 30)), 0);
  const qv_test::LimitedRun run = qv_test::runLimited(
      [&] {
        if (Load(path)) return 1;
        return m.pm.LoadError == "Can`t load the image: not enough memory for its segments" && !m.pm.Loaded ? 0 : 2;
      },
      60, size_t(256) << 20);
  EXPECT_EQ(run.status, 0);
#endif
}

// The model keeps 99 characters of the image path: a longer path is
// checked whole, and the part kept, which may name another file, is never
// opened. Only a regular file is opened (a FIFO would wait for a writer).
TEST_F(LoaderTest, TheModelOpensOnlyWholePathsOfRegularFiles) {
  ImageSpec spec;
  spec.segments = {{0x0, words({1})}};
  ASSERT_LT(dir.size(), 90u);
  const std::string cut = Write(spec, std::string(99 - dir.size(), 'a'));  // 99 characters
  ASSERT_EQ(mkdir((cut + "2").c_str(), 0700), 0);
  const std::string whole = writeImage(cut + "2/image.bin", spec);
  qvmodel::TModelD6 model;
  EXPECT_TRUE(model.fSetElfPath(const_cast<char*>(whole.c_str())));
  EXPECT_EQ(std::string(model.ElfPath), whole.substr(0, 99));
  EXPECT_FALSE(model.fRunElfPath());
  EXPECT_FALSE(model.fPreLoadBin());
  std::string kept = Write(spec, "short.bin");
  EXPECT_TRUE(model.fSetElfPath(&kept[0]));
  EXPECT_TRUE(model.fRunElfPath());
  EXPECT_TRUE(model.fPreLoadBin());
  elf_end(model.ElfHandle);
  close(model.FileDescriptor);

  std::string fifo = dir + "fifo.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const qv_test::LimitedRun run = qv_test::runLimited(
      [&] {
        qvmodel::TModelD6 m;
        return !m.fSetElfPath(&fifo[0]) && !m.fRunElfPath() && !m.fPreLoadBin() ? 0 : 1;
      },
      10, 0, 60);
  EXPECT_EQ(run.status, 0);
}

TEST_F(LoaderTest, NothingLoadableStillStartsAtZero) {
  ImageSpec notLoadable;
  notLoadable.segments = {{0x0, words({1, 2}), 0, PT_NOTE}};
  ImageSpec empty;
  for (const ImageSpec* spec : {&notLoadable, &empty}) {
    m.data.FetchAddress = m.data.NextAddress = 0x99;
    ASSERT_TRUE(Load(Write(*spec))) << m.pm.LoadError;
    EXPECT_TRUE(m.pm.Loaded);
    EXPECT_EQ(m.data.FetchAddress, 0u);
    EXPECT_EQ(m.data.NextAddress, 0u);
    EXPECT_EQ(At(0), 0xFF);
    EXPECT_EQ(m.pm.Map.PageCount(), 0u);
  }
}

TEST_F(LoaderTest, AddressesWrapAt4GiB) {
  ImageSpec spec;
  spec.segments = {{0xFFFFFFFE, bytes({1, 2, 3, 4})}};
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  EXPECT_EQ(At(0xFFFFFFFE), 1);
  EXPECT_EQ(At(0xFFFFFFFF), 2);
  EXPECT_EQ(At(0), 3);
  EXPECT_EQ(At(1), 4);
  EXPECT_EQ(At(2), 0xFF);
}

// Code above 2 GiB is read where it was loaded, not as never-loaded bytes.
TEST_F(LoaderTest, CodeAbove2GiBIsFetched) {
  ImageSpec spec;
  spec.segments = {{0x80000000, words({0x03A00001, 0x00000005, 0x00001000})}};
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  m.data.FetchAddress = 0x80000000;
  const qvmodel::TComandRecord r = m.pm.fReadCmdFromBuf(nullptr, &m.data.FetchAddress);
  EXPECT_EQ(r.cop, 1u);
  EXPECT_EQ(r.V1, 5u);
  EXPECT_EQ(r.V2, 0x1000u);
  EXPECT_EQ(m.data.FetchAddress, 0x8000000Cu);
}

// Reading never makes a page: a program that walks a 4 GiB zero segment
// (instruction fetch, operand reads, the debugger's dumps) keeps memory
// bounded. Only a write or a flag makes one.
TEST_F(LoaderTest, A4GiBZeroSegmentCostsNothingUntilWritten) {
  ImageSpec spec;
  spec.segments = {{0x3000, words({0x11223344})}, {0x0, "", 0xFFFFFFFF}};
  ASSERT_TRUE(Load(Write(spec))) << m.pm.LoadError;
  qvmodel::TComandRecord quad;
  quad.top = 8;
  uint64_t sum = 0;
  for (uint64_t a = 0; a < 0x100000000; a += 0x10000 - 3) {  // every page group, odd offsets
    const uint32_t at = static_cast<uint32_t>(a);
    sum += At(at) + m.pm.Map.ReadLE(at, 4) + m.data.DataMemory.fReadD6(at, quad);
    uint32_t fetch = at;
    m.pm.fReadCmdFromBuf(nullptr, &fetch);
  }
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(At(0xFFFFFFFF), 0xFF);  // one past the segment's last byte
  EXPECT_EQ(m.pm.Map.ReadLE(0xFFFFFFFE, 2), 0xFF00u);
  EXPECT_EQ(m.pm.Map.ReadLE(0x2FFE, 4), 0x33440000u);  // across into the code segment, which comes first
  EXPECT_EQ(m.pm.Map.PageCount(), 0u);
  // A write makes its page, with the image's bytes around the written one.
  m.data.DataMemory.Write_b(0x5A, 0x80001234);
  EXPECT_EQ(m.pm.Map.PageCount(), 1u);
  EXPECT_EQ(m.pm.Map.ReadLE(0x80001233, 4), 0x00005A00u);
  m.pm.SetPMInteruption(0x1000, false);  // clearing a flag nobody set makes nothing
  EXPECT_EQ(m.pm.Map.PageCount(), 1u);
}

TEST_F(LoaderTest, LoadingAgainWipesWritesAndFlags) {
  ImageSpec spec;
  spec.segments = {{0x0, words({0x11111111, 0x22222222})}};
  const std::string path = Write(spec);
  ASSERT_TRUE(Load(path));
  m.data.DataMemory.Write_q(0xDEADBEEF, 0);
  m.data.DataMemory.Write_b(0x77, 0x500);
  m.pm.SetPMInteruption(4, true);
  m.pm.SetDMInteruption(0x100, true);
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(m.pm.Map.ReadLE(0, 8), 0x2222222211111111u);
  EXPECT_EQ(At(0x500), 0xFF);
  EXPECT_FALSE(m.pm.BreakFlag(4));
  EXPECT_FALSE(m.pm.BreakFlag(0x800));
}

// Reset rebuilds memory from what was read at load, not from the file as it
// is now: a rebuilt image must not mix with the old program headers.
TEST_F(LoaderTest, ReloadUsesTheBytesReadAtLoad) {
  ImageSpec spec;
  spec.segments = {{0x0, words({0x11111111})}, {0x100, words({0x22222222})}};
  const std::string path = Write(spec);
  ASSERT_TRUE(Load(path));
  m.data.DataMemory.Write_l(0x33333333, 0x100);
  m.pm.SetPMInteruption(0, true);
  m.data.FetchAddress = m.data.NextAddress = 0x100;

  ImageSpec rebuilt;
  rebuilt.segments = {{0x0, words({0x99999999, 0x88888888})}};
  writeImage(path, rebuilt);
  m.pm.DeInicialize();
  EXPECT_FALSE(m.pm.Loaded);
  m.pm.fReload();
  EXPECT_TRUE(m.pm.Loaded);
  EXPECT_EQ(m.pm.Map.ReadLE(0, 4), 0x11111111u);
  EXPECT_EQ(m.pm.Map.ReadLE(4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(m.pm.Map.ReadLE(0x100, 4), 0x22222222u);
  EXPECT_FALSE(m.pm.BreakFlag(0));
  EXPECT_EQ(m.data.FetchAddress, 0u);
  EXPECT_EQ(m.data.NextAddress, 0u);

  m.pm.Release();
  m.pm.fReload();
  EXPECT_FALSE(m.pm.Loaded);
  EXPECT_EQ(At(0), 0xFF);
}

// Images that must be refused before a byte is placed. Each starts from a
// good image already loaded, so a half-load would show.
struct Hostile {
  const char* name;
  const char* error;
  void (*make)(const std::string& path);
};

void goodTableFirst(const std::string& path, uint32_t offsetPatch, uint32_t fileszPatch) {
  ImageSpec spec;
  spec.tableFirst = true;
  spec.segments = {{0x0, words({1, 2, 3, 4})}, {0x1000, words({5, 6})}};
  writeImage(path, spec);
  // The second program header, right after the ELF header.
  const long second = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
  if (offsetPatch != 0) patchFile(path, second + 4, offsetPatch, 4);
  if (fileszPatch != 0) patchFile(path, second + 16, fileszPatch, 4);
}

const Hostile kHostile[] = {
    {"offset past the end",
     "Can`t load the image: segment 1 (offset 0x00100000, size 0x00000008) lies outside the file",
     [](const std::string& p) { goodTableFirst(p, 0x100000, 0); }},
    {"offset plus size wraps 32 bits",
     "Can`t load the image: segment 1 (offset 0xFFFFFFF0, size 0x00000020) lies outside the file",
     [](const std::string& p) { goodTableFirst(p, 0xFFFFFFF0, 0x20); }},
    {"truncated file",
     "Can`t load the image: segment 1 (offset 0x00000084, size 0x00000008) lies outside the file",
     [](const std::string& p) {
       goodTableFirst(p, 0, 0);
       ASSERT_EQ(truncate(p.c_str(), 0x84 + 4), 0);
     }},
    {"no program header table", "Can`t load the image: no program header table",
     [](const std::string& p) {
       goodTableFirst(p, 0, 0);
       patchFile(p, offsetof(Elf32_Ehdr, e_phoff), 0, 4);
     }},
    {"64-bit ELF", "Can`t load the image: not a 32-bit ELF file",
     [](const std::string& p) {
       std::string h(64, '\0');
       h.replace(0, 4, "\x7F" "ELF");
       h[EI_CLASS] = ELFCLASS64;
       h[EI_DATA] = ELFDATA2LSB;
       h[EI_VERSION] = EV_CURRENT;
       h[16] = ET_EXEC;
       h[18] = 0x00;
       h[19] = 0x82;
       h[20] = EV_CURRENT;
       h[52] = 64;  // e_ehsize
       writeBytes(p, h);
     }},
    {"not ELF at all", "Can`t load the image: not an ELF file",
     [](const std::string& p) { writeBytes(p, "#!/bin/sh\necho hello\n"); }},
};

TEST_F(LoaderTest, HostileImagesAreRefusedWhole) {
  ImageSpec good;
  good.segments = {{0x0, words({0x5A5A5A5A})}};
  const std::string goodPath = Write(good, "good.bin");
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(Load(goodPath));
    m.data.DataMemory.Write_b(1, 0x300);
    const std::string path = dir + "hostile.bin";
    h.make(path);
    EXPECT_FALSE(Load(path));
    EXPECT_EQ(m.pm.LoadError, h.error);
    EXPECT_FALSE(m.pm.Loaded);
    EXPECT_EQ(m.pm.Map.PageCount(), 0u);
    EXPECT_EQ(At(0), 0xFF);
    EXPECT_EQ(At(0x300), 0xFF);
    OpenedImage image(path);
    EXPECT_EQ(qvmodel::TMemoryD6::fCheckImage(image.fd, image.elf, image.phdrs, image.ehdr), h.error);
  }
}

TEST_F(LoaderTest, MissingPiecesAreRefused) {
  ImageSpec spec;
  spec.segments = {{0x0, words({1})}};
  OpenedImage image(Write(spec));
  EXPECT_EQ(qvmodel::TMemoryD6::fCheckImage(image.fd, nullptr, image.phdrs, image.ehdr),
            "Can`t load the image: not an ELF file");
  EXPECT_EQ(qvmodel::TMemoryD6::fCheckImage(image.fd, image.elf, image.phdrs, nullptr),
            "Can`t load the image: no ELF header");
  EXPECT_EQ(qvmodel::TMemoryD6::fCheckImage(image.fd, image.elf, nullptr, image.ehdr),
            "Can`t load the image: no program header table");
  EXPECT_EQ(qvmodel::TMemoryD6::fCheckImage(image.fd, image.elf, image.phdrs, image.ehdr), "");
}

}  // namespace
}  // namespace model_test
