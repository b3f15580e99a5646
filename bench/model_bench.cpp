// Runs a long loop image in the model thread and prints its speed:
//
//   qvmodel_bench [ITERATIONS] [DIR]
//   model: 61.3 million commands per second (130000004 commands, 2.121 s)
//
// The loop is the loop paragraph of examples/sum.s (13 commands: three
// register reads, a load, an add, register writes, a countdown and the two
// jumps) over a one-entry table, so it runs as long as asked. Trace and
// statistics are off and no flag is set; the model runs in continue mode and
// is polled through the debug port every 10 ms, as the debugger polls it.
#include <fcntl.h>
#include <libelf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qv_d6_command_word.h"
#include "qv_oelf.h"
#include "qvmodel_model.h"

namespace {

using qv::D6OperandFormat;

constexpr uint32_t kGPR0 = 7;
constexpr uint32_t kTable = 0x10000;
constexpr uint32_t kTotal = 0x10008;
constexpr uint64_t kLoopCommands = 13;

struct Program {
  std::vector<uint32_t> words;
  uint32_t here() const { return static_cast<uint32_t>(4 * words.size()); }
  void cmd(uint32_t code, D6OperandFormat format, uint32_t type, uint32_t f1, uint32_t f2, bool end = false) {
    words.push_back(qv::packD6CommandWord({code, format, type, end, f1, f2}));
  }
  void value(uint32_t code, uint32_t type, uint32_t f1, uint32_t v2, bool end = false) {
    cmd(code, D6OperandFormat::ofVALUE2, type, f1, 0, end);
    words.push_back(v2);
  }
};

std::vector<uint32_t> sumLoop(uint32_t iterations) {
  Program p;
  const uint32_t setrg = 96, getrg = 100, add = 1, sub = 2, geu = 24, setjt = 98, setjf = 99, load = 112,
                 wr = 118;
  p.value(setrg, 8, kGPR0, 0);
  p.value(setrg, 8, kGPR0 + 1, kTable);
  p.value(setrg, 8, kGPR0 + 2, iterations);
  p.value(setjf, 4, 0, 0, true);
  const size_t toLoop = p.words.size() - 1;
  const uint32_t loop = p.here();
  p.words[toLoop] = loop;
  p.cmd(getrg, D6OperandFormat::ofDIRECT, 4, kGPR0, 0);      // acc
  p.cmd(getrg, D6OperandFormat::ofDIRECT, 4, kGPR0 + 1, 0);  // ptr
  p.cmd(getrg, D6OperandFormat::ofDIRECT, 4, kGPR0 + 2, 0);  // left
  p.cmd(load, D6OperandFormat::ofDM_SWITCHBOARD, 4, 0, 2);   // num := [@ptr]
  p.cmd(add, D6OperandFormat::ofDIRECT, 4, 4, 1);            // sum := @acc + @num
  p.cmd(setrg, D6OperandFormat::ofDIRECT, 8, kGPR0, 1);
  p.value(add, 4, 5, 0);                                     // next := @ptr + 0
  p.cmd(setrg, D6OperandFormat::ofDIRECT, 8, kGPR0 + 1, 1);
  p.value(sub, 4, 6, 1);                                     // rest := @left - 1
  p.cmd(setrg, D6OperandFormat::ofDIRECT, 8, kGPR0 + 2, 1);
  p.value(geu, 4, 2, 1);                                     // more := @rest >= 1
  p.value(setjt, 4, 1, loop);
  p.value(setjf, 4, 2, 0, true);
  const size_t toDone = p.words.size() - 1;
  p.words[toDone] = p.here();
  p.cmd(getrg, D6OperandFormat::ofDIRECT, 4, kGPR0, 0);
  p.value(wr, 4, 1, kTotal, true);
  return p.words;
}

std::string writeImage(const std::string& path, const std::vector<uint32_t>& code) {
  qv::OElf out(path);
  out.init(ELFDATA2LSB, ET_EXEC, 0x8200, 0, 0);
  std::string bytes;
  for (uint32_t w : code)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(w >> (8 * k)));
  Elf32_Off at = sizeof(Elf32_Ehdr);
  Elf32_Half text = out.addPHEntry(PT_LOAD, at, 0, 0, 0, static_cast<Elf32_Word>(bytes.size()), PF_R | PF_X, 4);
  out.addSegmentData(bytes.data(), static_cast<Elf32_Word>(bytes.size()), text);
  at += static_cast<Elf32_Off>(bytes.size());
  const char data[16] = {3, 0, 0, 0, 0, 0, 0, 0};
  Elf32_Half dm = out.addPHEntry(PT_LOAD, at, kTable, kTable, 0, sizeof data, PF_R | PF_W, 4);
  out.addSegmentData(data, sizeof data, dm);
  out.accomplish();
  out.close();
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t iterations = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10000000;
  const std::string dir = argc > 2 ? argv[2] : ".";
  const std::string path = writeImage(dir + "/model_bench.bin", sumLoop(iterations));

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

  const uint64_t total = model->PrintMem(kTotal / 8) & 0xFFFFFFFF;
  const uint64_t expected = (uint64_t{3} * iterations) & 0xFFFFFFFF;
  const uint64_t commands = kLoopCommands * iterations + 4 + 2;
  delete model;
  elf_end(elf);
  close(fd);
  if (total != expected) {
    std::fprintf(stderr, "model_bench: the loop computed %llu, not %llu\n", static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(expected));
    return 1;
  }
  std::printf("model: %.1f million commands per second (%llu commands, %.3f s)\n", commands / seconds / 1e6,
              static_cast<unsigned long long>(commands), seconds);
  return 0;
}
