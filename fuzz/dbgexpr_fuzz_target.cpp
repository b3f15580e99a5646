// libFuzzer entry point: arbitrary bytes (up to 4 KiB) evaluated as one
// expression, in C mode and in assembler mode, against the evaluator tests'
// fake debugger and its sample program.
//
//   input bytes  ->  TStringResolver::SolveStringOfElements  ->  discarded
#include <cstdint>
#include <string>

#include "expr_fake_interface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* unit : {"prog.c", "prog.s"}) {
    expr_test::FakeInterface f(unit);
    expr_test::LoadSampleProgram(f);
    TStringResolver r(&f);
    r.SolveStringOfElements(text);
  }
  return 0;
}
