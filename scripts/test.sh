#!/usr/bin/env bash
# Installs the Debian packages, builds everything and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# The normal run also builds the model's tests, qv-dbg and libqvdbg.so with
# ThreadSanitizer in build-tsan/ and runs there the tests that drive the
# model thread, qv-dbg's sessions where its threads meet and the IDE
# harness over libqvdbg.so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=build; flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; flags=(-DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$dir" -DQV_BUILD_TESTS=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --no-tests=error --output-on-failure -j"$(nproc)"

if [ "$dir" = build ]; then
  cmake -S . -B build-tsan -DQV_BUILD_TESTS=ON -DQV_TSAN=ON \
    -DQV_TSAN_AS="$PWD/build/src/qvas/qv-as" -DQV_TSAN_LD="$PWD/build/src/qvld/qv-ld" >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target model_tsan_tests qv-dbg ide_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --no-tests=error --output-on-failure -j"$(nproc)" \
      -R '^tsan\.'
fi
