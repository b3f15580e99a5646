// Internal invariant checks that stay active in every build type.
//
//   QV_ASSERT(idx < size, "wrong file index");
//
// A broken invariant is a bug of the toolchain, never a user error: the
// program names the condition and the reason on stderr and aborts.
#pragma once

namespace qv {
[[noreturn]] void assertFailed(const char* condition, const char* reason, const char* file, int line);
}

#define QV_ASSERT(cond, reason) \
  ((cond) ? (void)0 : ::qv::assertFailed(#cond, (reason), __FILE__, __LINE__))
