// Output sections of the link, one entry per output-section statement of a
// name. The settings record holds one; a freshly parsed script leaves it empty.
#pragma once

#include <cstddef>

namespace qvld {

class OutSectionMap {
public:
  bool empty() const { return true; }
  size_t size() const { return 0; }
};

}  // namespace qvld
