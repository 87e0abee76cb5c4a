#!/usr/bin/env bash
# The core and wembic-expand cross-compiled for Windows with MinGW-w64 g++
# (warnings are errors there too), and run under Wine: the unit tests pass
# and wembic-expand writes the greeting module's entry point.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build/mingw
cxx=x86_64-w64-mingw32-g++-posix
mkdir -p "$out"
fail() {
  echo "FAIL mingw: $*"
  exit 1
}
source tests/support/skip.sh
command -v "$cxx" >/dev/null || skip_suite "no $cxx (apt-get install g++-mingw-w64-x86-64)"
wine=$(command -v wine64 || command -v wine) || skip_suite "no wine on PATH (apt-get install wine wine64)"
# Outside the checkout: a prefix links its drive letters to / and $HOME, and
# cargo scans the package folder.
export WINEPREFIX=${TMPDIR:-/tmp}/wembic-wineprefix-$(id -u) WINEDEBUG=-all
# The emulator is for CMake's test discovery, which runs the test binary.
windows=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows "-DCMAKE_CXX_COMPILER=$cxx" -DCMAKE_BUILD_TYPE=Debug
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$wine")

# GoogleTest from Debian's sources, built once for MinGW.
gtest=$out/gtest-install
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$out/gtest" "${windows[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DBUILD_GMOCK=OFF "-DCMAKE_INSTALL_PREFIX=$gtest" \
    >"$out/gtest.log" 2>&1 && ninja -C "$out/gtest" install >>"$out/gtest.log" 2>&1 ||
    fail "GoogleTest for MinGW, log in $out/gtest.log"
fi

cmake -S . -B "$out/core" "${windows[@]}" "-DGTest_DIR=$gtest/lib/cmake/GTest" -DCMAKE_EXE_LINKER_FLAGS=-static \
  >"$out/core.log" 2>&1 && ninja -C "$out/core" wembic-expand wembic_unit_tests >>"$out/core.log" 2>&1 ||
  { grep -E 'error|warning' "$out/core.log" | head -n 20; fail "MinGW build, log in $out/core.log"; }
echo "mingw: core, wembic-expand and unit tests cross-compiled"

"$wine" "$out/core/wembic-expand.exe" examples/greeting/src/lib.rs >"$out/expand.out" 2>"$out/expand.err" ||
  fail "wembic-expand.exe under wine: $(head -c 500 "$out/expand.err")"
grep -q 'pub unsafe fn invoke' "$out/expand.out" || fail "wembic-expand.exe wrote no entry point"
"$wine" "$out/core/wembic_unit_tests.exe" --gtest_brief=1 >"$out/unit.log" 2>&1 ||
  { tail -n 30 "$out/unit.log"; fail "unit tests under wine"; }
echo "mingw: ok ($(grep -o '[0-9]* tests\? from' "$out/unit.log" | head -n 1 | cut -d' ' -f1) unit tests passed under wine)"
