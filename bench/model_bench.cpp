// Runs a long loop image in the model thread and prints its speed:
//
//   qvmodel_bench [ITERATIONS] [DIR] [sum|memory]
//   model: 61.3 million commands per second (130000006 commands, 2.121 s, 15.21 ns CPU per command)
//
// "sum" (the default) is the loop paragraph of examples/sum.s (13 commands:
// three register reads, a load, an add, register writes, a countdown and
// the two jumps) over a one-entry table, so it runs as long as asked.
// "memory" is a longer paragraph (20 commands, more than a cell's 16 slots)
// walking a 256-entry table: two loads by register plus offset, 64-bit and
// 32-bit arithmetic, a shift, a compare, a delayed write and a
// read-modify-write of data memory each time round. Trace and statistics
// are off and no flag is set; the model runs in continue mode and is polled
// through the debug port every 10 ms, as the debugger polls it. The CPU
// time is the process's (the polling thread sleeps), for a loaded machine.
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpu.h"
#include "qv_d6_command_word.h"
#include "qv_oelf.h"
#include "qvmodel_model.h"

namespace {

using qv::D6OperandFormat;

constexpr uint32_t kGPR0 = 7;
constexpr uint32_t kGPR0Field = 2 * kGPR0;  // value field: word + GPR0
constexpr uint32_t kTable = 0x10000;
constexpr uint32_t kTotal = 0x10008;
constexpr uint64_t kSumLoopCommands = 13;

// The memory loop's data: kEntries + 1 quads read, kEntries quads written,
// kEntries longs counted (at a quad's stride).
constexpr uint32_t kEntries = 256;
constexpr uint32_t kSource = 0x20000;
constexpr uint32_t kTarget = 0x21000;
constexpr uint32_t kCounts = 0x22000;
constexpr uint32_t kDataEnd = 0x22800;
constexpr uint64_t kMemoryLoopCommands = 20;

// Opcodes.
constexpr uint32_t kAdd = 1, kSub = 2, kMaxu = 21, kGeu = 24, kLtu = 25, kMulu = 19, kAnd = 34, kXor = 36,
                   kSll = 80, kSetrg = 96, kSetjt = 98, kSetjf = 99, kGetrg = 100, kLoad = 112, kWr = 118,
                   kMod = 119;

struct Program {
  std::vector<uint32_t> words;
  uint32_t here() const { return static_cast<uint32_t>(4 * words.size()); }
  void cmd(uint32_t code, D6OperandFormat format, uint32_t type, uint32_t f1, uint32_t f2, bool end = false) {
    words.push_back(qv::packD6CommandWord({code, format, type, end, f1, f2}));
  }
  // F1 a switchboard distance, F2 value field `field` with word v2.
  void value(uint32_t code, uint32_t type, uint32_t f1, uint32_t v2, bool end = false, uint32_t field = 0) {
    cmd(code, D6OperandFormat::ofVALUE2, type, f1, field, end);
    words.push_back(v2);
  }
  // Opens a paragraph that jumps to a later one; `to` patches its address.
  size_t jumpAhead() {
    value(kSetjf, 4, 0, 0, true);
    return words.size() - 1;
  }
  void to(size_t word) { words[word] = here(); }
};

std::vector<uint32_t> sumLoop(uint32_t iterations) {
  Program p;
  p.value(kSetrg, 8, kGPR0, 0);
  p.value(kSetrg, 8, kGPR0 + 1, kTable);
  p.value(kSetrg, 8, kGPR0 + 2, iterations);
  const size_t toLoop = p.jumpAhead();
  const uint32_t loop = p.here();
  p.to(toLoop);
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0, 0);      // acc
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0 + 1, 0);  // ptr
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0 + 2, 0);  // left
  p.cmd(kLoad, D6OperandFormat::ofDM_SWITCHBOARD, 4, 0, 2);   // num := [@ptr]
  p.cmd(kAdd, D6OperandFormat::ofDIRECT, 4, 4, 1);            // sum := @acc + @num
  p.cmd(kSetrg, D6OperandFormat::ofDIRECT, 8, kGPR0, 1);
  p.value(kAdd, 4, 5, 0);                                     // next := @ptr + 0
  p.cmd(kSetrg, D6OperandFormat::ofDIRECT, 8, kGPR0 + 1, 1);
  p.value(kSub, 4, 6, 1);                                     // rest := @left - 1
  p.cmd(kSetrg, D6OperandFormat::ofDIRECT, 8, kGPR0 + 2, 1);
  p.value(kGeu, 4, 2, 1);                                     // more := @rest >= 1
  p.value(kSetjt, 4, 1, loop);
  const size_t toDone = p.words.size() + 1;
  p.value(kSetjf, 4, 2, 0, true);
  p.to(toDone);
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0, 0);
  p.value(kWr, 4, 1, kTotal, true);
  return p.words;
}

std::vector<uint32_t> memoryLoop(uint32_t iterations) {
  Program p;
  p.value(kSetrg, 8, kGPR0, 0);               // idx: byte offset of the entry
  p.value(kSetrg, 8, kGPR0 + 2, iterations);  // left
  const size_t toLoop = p.jumpAhead();
  const uint32_t loop = p.here();
  p.to(toLoop);
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0, 0);      //  0 idx
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0 + 2, 0);  //  1 left
  p.value(kLoad, 8, 0, kSource, false, kGPR0Field + 1);      //  2 x := [#GPR0 + source]
  p.value(kLoad, 8, 0, kSource + 8, false, kGPR0Field + 1);  //  3 y := [#GPR0 + source + 8]
  p.cmd(kAdd, D6OperandFormat::ofDIRECT, 8, 2, 1);           //  4 s := @x + @y
  p.value(kMulu, 4, 1, 3);                                   //  5 m := @s * 3 (64-bit product)
  p.value(kSll, 8, 1, 1);                                    //  6 r := @m << 1
  p.cmd(kXor, D6OperandFormat::ofDIRECT, 8, 1, 5);           //  7 z := @r ^ @x
  p.value(kWr, 8, 1, kTarget, false, kGPR0Field);            //  8 [#GPR0 + target] := @z
  p.cmd(kMaxu, D6OperandFormat::ofDIRECT, 4, 7, 6);          //  9 mx := maxu @x, @y
  p.cmd(kLtu, D6OperandFormat::ofDIRECT, 4, 1, 6);           // 10 c := @mx < @s
  p.value(kMod, 4, 1, kCounts, false, kGPR0Field);           // 11 [#GPR0 + counts] += @c
  p.value(kAdd, 4, 12, 8);                                   // 12 next := @idx + 8
  p.value(kAnd, 4, 1, 8 * kEntries - 8);                     // 13 next &= table mask
  p.cmd(kSetrg, D6OperandFormat::ofDIRECT, 8, kGPR0, 1);     // 14
  p.value(kSub, 4, 14, 1);                                   // 15 rest := @left - 1
  p.cmd(kSetrg, D6OperandFormat::ofDIRECT, 8, kGPR0 + 2, 1); // 16
  p.value(kGeu, 4, 2, 1);                                    // 17 more := @rest >= 1
  p.value(kSetjt, 4, 1, loop);                               // 18
  const size_t toDone = p.words.size() + 1;
  p.value(kSetjf, 4, 2, 0, true);                            // 19
  p.to(toDone);
  p.cmd(kGetrg, D6OperandFormat::ofDIRECT, 4, kGPR0, 0, true);
  return p.words;
}

uint64_t sourceEntry(uint32_t i) { return 0x9E3779B97F4A7C15ull * (i + 1) ^ (uint64_t{i} << 40); }

// What the memory loop leaves: the target quads, then the counts.
std::vector<uint64_t> memoryLoopResult(uint32_t iterations) {
  std::vector<uint64_t> target(kEntries, ~uint64_t{0});
  std::vector<uint32_t> counts(kEntries, 0);
  for (uint32_t k = 0, i = 0; k < iterations; ++k, i = (i + 1) % kEntries) {
    const uint64_t x = sourceEntry(i), y = sourceEntry(i + 1), s = x + y;
    target[i] = ((s & 0xFFFFFFFF) * 3 << 1) ^ x;
    const uint64_t mx = std::max(x & 0xFFFFFFFF, y & 0xFFFFFFFF);
    counts[i] += mx < (s & 0xFFFFFFFF) ? 1 : 0;
  }
  std::vector<uint64_t> result(target);
  for (uint32_t c : counts) result.push_back(c);
  return result;
}

std::string writeImage(const std::string& path, const std::vector<uint32_t>& code, uint32_t dataAt,
                       const std::string& data) {
  qv::OElf out(path);
  out.init(ELFDATA2LSB, ET_EXEC, 0x8200, 0, 0);
  std::string bytes;
  for (uint32_t w : code)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(w >> (8 * k)));
  Elf32_Off at = sizeof(Elf32_Ehdr);
  Elf32_Half text = out.addPHEntry(PT_LOAD, at, 0, 0, 0, static_cast<Elf32_Word>(bytes.size()), PF_R | PF_X, 4);
  out.addSegmentData(bytes.data(), static_cast<Elf32_Word>(bytes.size()), text);
  at += static_cast<Elf32_Off>(bytes.size());
  const auto size = static_cast<Elf32_Word>(data.size());
  Elf32_Half dm = out.addPHEntry(PT_LOAD, at, dataAt, dataAt, 0, size, PF_R | PF_W, 4);
  out.addSegmentData(data.data(), size, dm);
  out.accomplish();
  out.close();
  return path;
}

void putQuad(std::string* bytes, uint32_t offset, uint64_t value) {
  for (int k = 0; k < 8; ++k) (*bytes)[offset + k] = static_cast<char>(value >> (8 * k));
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t iterations = bench::iterations(argc, argv);
  const std::string dir = argc > 2 ? argv[2] : ".";
  const bool memory = argc > 3 && std::strcmp(argv[3], "memory") == 0;
  if (argc > 3 && !memory && std::strcmp(argv[3], "sum") != 0) {
    std::fprintf(stderr, "model_bench: unknown loop %s (sum or memory)\n", argv[3]);
    return 1;
  }
  std::string path;
  uint64_t commands = 0;
  if (memory) {
    std::string data(kDataEnd - kSource, '\0');
    for (uint32_t i = 0; i <= kEntries; ++i) putQuad(&data, 8 * i, sourceEntry(i));
    for (uint32_t i = 0; i < kEntries; ++i) putQuad(&data, kTarget - kSource + 8 * i, ~uint64_t{0});
    path = writeImage(dir + "/model_bench_memory.bin", memoryLoop(iterations), kSource, data);
    commands = kMemoryLoopCommands * iterations + 3 + 1;
  } else {
    path = writeImage(dir + "/model_bench.bin", sumLoop(iterations), kTable, std::string("\3\0\0\0\0\0\0\0", 8));
    commands = kSumLoopCommands * iterations + 4 + 2;
  }

  elf_version(EV_CURRENT);
  const int fd = open(path.c_str(), O_RDONLY);
  Elf* elf = fd >= 0 ? elf_begin(fd, ELF_C_READ, nullptr) : nullptr;
  if (elf == nullptr) {
    std::fprintf(stderr, "model_bench: cannot open %s\n", path.c_str());
    return 1;
  }
  auto* model = new qvmodel::TModelD6;
  model->fSetElfPath(const_cast<char*>(path.c_str()));
  model->ElfHandle = elf;
  model->ElfHeader = elf32_getehdr(elf);
  model->ProgramHeaders = elf32_getphdr(elf);
  model->FileDescriptor = fd;
  model->fLoadBin();
  model->fInicialize();
  model->DrivenByDebugger = true;

  const double cpuStart = bench::cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  model->fSetHalt(false);
  model->fSetClear(true);
  model->fStartThread();
  for (;;) {
    qvmodel::TInputJTag port(model, 0, nullptr);
    if ((port.DBG_STAT_REG_RD() & 0xC) == 0xC) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = bench::cpuSeconds() - cpuStart;

  bool right = true;
  if (memory) {
    const std::vector<uint64_t> want = memoryLoopResult(iterations);
    for (uint32_t i = 0; i < kEntries; ++i) {
      right = right && model->PrintMem(kTarget / 8 + i) == want[i];
      right = right && (model->PrintMem(kCounts / 8 + i) & 0xFFFFFFFF) == want[kEntries + i];
    }
  } else {
    right = (model->PrintMem(kTotal / 8) & 0xFFFFFFFF) == ((uint64_t{3} * iterations) & 0xFFFFFFFF);
  }
  delete model;
  elf_end(elf);
  close(fd);
  if (!right) {
    std::fprintf(stderr, "model_bench: the %s loop left memory other than computed\n", memory ? "memory" : "sum");
    return 1;
  }
  std::printf("model: %.1f million commands per second (%llu commands, %.3f s, %.2f ns CPU per command)\n",
              commands / seconds / 1e6, static_cast<unsigned long long>(commands), seconds, cpu / commands * 1e9);
  return 0;
}
