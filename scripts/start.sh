#!/usr/bin/env bash
# Builds QX-Projekt and starts it. Extra arguments go to the program (e.g. /S:002).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=OFF \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$top/build"
if [[ -x "$top/build/app/qxprojekt" ]]; then
  exec "$top/build/app/qxprojekt" "$@"
fi
echo "The main program is not built yet; the libraries and tools above were built."
