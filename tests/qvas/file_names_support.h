// The process-wide file-name table as qv-as starts it: entry 0 is the
// program's name, which a message without a source file carries. The tests
// of one binary share the table, so every harness starts it this way before
// it adds a name of its own; otherwise entry 0 is whatever file the first
// test to run happened to add.
#pragma once

#include "qv_location.h"

namespace qvas_test {

inline void startFileNames() {
  std::vector<std::string>& names = qv::FileNameVector::get();
  if (names.empty()) names.push_back("qv-as-d6");
}

}  // namespace qvas_test
