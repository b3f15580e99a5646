// The yardstick of the model bench: a plain switch-dispatch interpreter of a
// 3-operand register machine, running the model bench's sum loop (13
// commands a round: three register reads, a load, an add, register writes,
// a countdown and two jumps, the exit and the way back) over a one-entry
// table.
//
//   switch_bench [ITERATIONS]
//   switch: 1.90 ns CPU per command (130000004 commands, total 30000000)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_cpu.h"

namespace {

enum Op : uint8_t { kMov, kMovi, kLoad, kAdd, kAddi, kSubi, kGeui, kJf, kJmp, kStore, kHalt };
struct Insn {
  Op op;
  uint8_t d, a, b;  // registers: destination, sources
  uint32_t imm;     // immediate, address or jump target
};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t iterations = bench::iterations(argc, argv);
  // r0 acc, r1 ptr, r2 left; r3..r9 hold what the model's switchboard holds.
  const std::vector<Insn> code = {
      {kMovi, 0, 0, 0, 0}, {kMovi, 1, 0, 0, 0}, {kMovi, 2, 0, 0, iterations},
      {kMov, 3, 0, 0, 0}, {kMov, 4, 1, 0, 0}, {kMov, 5, 2, 0, 0},     // 3: loop
      {kLoad, 6, 4, 0, 0}, {kAdd, 7, 3, 6, 0}, {kMov, 0, 7, 0, 0},
      {kAddi, 8, 4, 0, 0}, {kMov, 1, 8, 0, 0}, {kSubi, 9, 5, 0, 1}, {kMov, 2, 9, 0, 0},
      {kGeui, 3, 9, 0, 1}, {kJf, 0, 3, 0, 16}, {kJmp, 0, 0, 0, 3},
      {kStore, 0, 0, 0, 1}, {kHalt, 0, 0, 0, 0},                       // 16: done
  };
  std::vector<uint64_t> memory = {3, 0};
  uint64_t r[16] = {};
  const double start = bench::cpuSeconds();
  for (uint32_t pc = 0;;) {
    const Insn& i = code[pc++];
    switch (i.op) {
      case kMov: r[i.d] = r[i.a]; break;
      case kMovi: r[i.d] = i.imm; break;
      case kLoad: r[i.d] = memory[r[i.a]] & 0xFFFFFFFF; break;
      case kAdd: r[i.d] = (r[i.a] + r[i.b]) & 0xFFFFFFFF; break;
      case kAddi: r[i.d] = (r[i.a] + i.imm) & 0xFFFFFFFF; break;
      case kSubi: r[i.d] = (r[i.a] - i.imm) & 0xFFFFFFFF; break;
      case kGeui: r[i.d] = r[i.a] >= i.imm; break;
      case kJf: if (r[i.a] == 0) pc = i.imm; break;
      case kJmp: pc = i.imm; break;
      case kStore: memory[i.imm] = r[i.a]; break;
      case kHalt: goto done;
    }
  }
done:
  const double cpu = bench::cpuSeconds() - start;
  // Three to start, 13 a round but the last, which leaves by its exit before
  // the jump back, and two to end.
  const uint64_t commands = 3 + uint64_t{13} * iterations - 1 + 2;
  if (memory[1] != ((uint64_t{3} * iterations) & 0xFFFFFFFF)) {
    std::fprintf(stderr, "switch_bench: the sum loop left %llu\n", static_cast<unsigned long long>(memory[1]));
    return 1;
  }
  std::printf("switch: %.2f ns CPU per command (%llu commands, total %llu)\n", cpu / commands * 1e9,
              static_cast<unsigned long long>(commands), static_cast<unsigned long long>(memory[1]));
  return 0;
}
