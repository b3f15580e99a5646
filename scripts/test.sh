#!/usr/bin/env bash
# Installs the Debian packages, builds everything and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# The normal run also builds the model's tests, qv-dbg and libqvdbg.so with
# ThreadSanitizer in build-tsan/ and runs there the tests that drive the
# model thread, qv-dbg's sessions where its threads meet and the IDE
# harness over libqvdbg.so.
# Every stage runs even when an earlier one failed; the last line names the
# stages that failed, and the status is non-zero if any did.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || { echo "test.sh: installing the packages failed" >&2; exit 1; }
dir=build; flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan; flags=(-DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi

failed=()
# stage NAME COMMAND...: runs one stage and records it when it fails.
stage() {
  local name=$1; shift
  echo "== $name"
  if ! "$@"; then failed+=("$name"); echo "== $name: FAILED"; return 1; fi
}
build_and_test() {
  cmake -S . -B "$dir" -DQV_BUILD_TESTS=ON "${flags[@]}" >/dev/null &&
    cmake --build "$dir" -j"$(nproc)" &&
    ctest --test-dir "$dir" --no-tests=error --output-on-failure -j"$(nproc)"
}
tsan() {
  cmake -S . -B build-tsan -DQV_BUILD_TESTS=ON -DQV_TSAN=ON \
      -DQV_TSAN_AS="$PWD/build/src/qvas/qv-as" -DQV_TSAN_LD="$PWD/build/src/qvld/qv-ld" >/dev/null &&
    cmake --build build-tsan -j"$(nproc)" --target model_tsan_tests qv-dbg ide_tests &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build-tsan --no-tests=error --output-on-failure -j"$(nproc)" -R '^tsan\.'
}

stage "$dir: build and tests" build_and_test
# The ThreadSanitizer stage needs build/'s qv-as and qv-ld, not its tests' success.
if [ "$dir" = build ]; then
  if [ -x build/src/qvas/qv-as ] && [ -x build/src/qvld/qv-ld ]; then
    stage "build-tsan: ThreadSanitizer tests" tsan
  else
    failed+=("build-tsan: ThreadSanitizer tests (not run: qv-as or qv-ld did not build)")
  fi
fi

if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: all stages passed"
else
  echo "test.sh: FAILED stages: $(IFS=';'; echo "${failed[*]}")"
  exit 1
fi
