#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, and runs every test. Window tests use Qt's offscreen platform.
# clang, as for the program itself (start.sh); it compiles the tests in
# a third of g++'s time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "== $1 (${SECONDS} s so far)"; }
"$top/scripts/setup.sh" --tests
build="$top/build-test"
step "build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
step "tests"
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
# Several workstations on loopback network shares, each mounted twice.
step "shares"
"$top/scripts/shares.sh" "$build"
# Printing on a private print scheduler (cupsd on a loopback port).
step "printers"
"$top/scripts/printers.sh" "$build"
# Short fuzzing runs of the file readers (clang's libFuzzer).
if [[ -x "$top/scripts/fuzz.sh" ]]; then
  step "fuzzing"
  "$top/scripts/fuzz.sh" 20
fi
step "done"
