// libFuzzer entry point: arbitrary bytes (up to 4 KiB) evaluated as one
// expression by the debugger, against the C-compiler fixture loaded once
// into the model and the debug tables. What the lookups print goes nowhere.
//
//   input bytes  ->  TInterface::ProcessStringByResolver  ->  discarded
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "qvdbg_interface.h"

namespace {

TInterface* Loaded() {
  static TInterface* iface = [] {
    static char path[] = DBGPRINT_IMAGE;
    auto* loaded = new TInterface(path);
    loaded->LoadFile();
    return loaded;
  }();
  return iface;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  TInterface* iface = Loaded();
  if (!iface->ImageLoaded) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string value;
  uint64_t address = 0;
  int bytes = 0;
  bool isRegister = false, isFloat = false, isDouble = false, addressable = false;
  std::ostringstream discarded;
  std::streambuf* console = std::cout.rdbuf(discarded.rdbuf());
  iface->ProcessStringByResolver(text, &value, &address, &bytes, &isRegister, int(size % 4), &isFloat,
                                 &isDouble, &addressable);
  std::cout.rdbuf(console);
  return 0;
}
