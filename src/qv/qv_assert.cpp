// Reporting of broken internal invariants (see qv_assert.h).
#include "qv_assert.h"

#include <cstdio>
#include <cstdlib>

namespace qv {
void assertFailed(const char* condition, const char* reason, const char* file, int line) {
  std::fprintf(stderr, "internal error: %s (%s) at %s:%d\n", reason, condition, file, line);
  std::fflush(stderr);
  std::abort();
}
}  // namespace qv
