#!/usr/bin/env bash
# Short libFuzzer runs of the table engine's file readers and expression parser.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
# Builds with clang into build-fuzz; each target fuzz_<name> starts from the
# seeds in fuzz/corpus/<name>/ (copied, so the committed seeds stay as they are).
set -euo pipefail
secs=${1:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QX_FUZZ_BUILD:-$top/build-fuzz}"
configure() {
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQX_FUZZ=ON -DQX_TESTS=OFF -DQX_GUI="$1" >"$build.cmake.log" 2>&1
}
# Folders that need Qt may not yet honour QX_GUI=OFF; then configure with Qt (nothing of it is built).
configure OFF || configure ON || { cat "$build.cmake.log"; exit 1; }
targets=()
for src in "$top"/fuzz/*.cpp; do
  targets+=("fuzz_$(basename "$src" .cpp)")
done
cmake --build "$build" --target "${targets[@]}"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  work="$build/corpus/$name"
  mkdir -p "$work"
  if [[ -d "$top/fuzz/corpus/$name" ]]; then
    cp -n "$top/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  fi
  echo "== $t for ${secs}s"
  "$build/fuzz/$t" -max_total_time="$secs" -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/$t-" "$work" \
    2>"$build/$t.log" || { tail -50 "$build/$t.log"; exit 1; }
  grep -E "stat::number_of_executed_units|Done" "$build/$t.log" | tail -1 || true
done
