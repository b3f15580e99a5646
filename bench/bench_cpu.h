// What the benchmark programs share: the process's CPU time and the
// iteration count from the first argument.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>

namespace bench {

// User plus system time of the whole process, in seconds.
inline double cpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// argv[1] as a count, 10^7 when absent.
inline uint32_t iterations(int argc, char** argv) {
  return argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10000000;
}

}  // namespace bench
