#!/usr/bin/env bash
# The macro built with clang and libc++ (the standard library of macOS and
# FreeBSD), linked in statically: the boundary fixture and the macro's own
# tests inside rustc pass with it, and the library needs no C++ runtime of
# the machine's.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source tests/support/skip.sh
command -v clang++ >/dev/null || skip_suite "no clang++ (apt-get install clang)"
echo '#include <vector>' | clang++ -stdlib=libc++ -x c++ -fsyntax-only - 2>/dev/null ||
  skip_suite "clang++ finds no libc++ (apt-get install libc++-dev libc++abi-dev)"
out=$root/build/libcxx
mkdir -p "$out"
unset CXX CXXFLAGS AR RUSTC CARGO_TARGET_DIR CARGO_BUILD_TARGET
export HOST_CXX=clang++ HOST_CXXFLAGS=-stdlib=libc++
export WEMBIC_CXX_CACHE=$root/build/cxx-objects
failed=0
fail() {
  echo "FAIL libcxx: $*"
  failed=1
}

# no_cxx_runtime <library>: libc++ went in whole, and no libstdc++ came along.
no_cxx_runtime() {
  readelf -d "$1" | grep -q -E 'NEEDED.*lib(std)?c\+\+' && fail "$(basename "$1") links a C++ runtime dynamically"
  nm -D --defined-only "$1" | grep -q -E ' _Z' && fail "$(basename "$1") exports C++ symbols"
  return 0
}

fixture_lib=$out/fixture/debug/libwembic_boundary_fixture.so
if CARGO_TARGET_DIR=$out/fixture cargo build --offline --config "$root/scripts/offline.toml" --locked --quiet \
  --manifest-path tests/fixtures/boundary/Cargo.toml >"$out/fixture.log" 2>&1; then
  grep -q 'rustc-link-lib=static=c++$' "$out"/fixture/debug/build/wembic_boundary_fixture-*/output ||
    fail "the fixture was not linked with libc++"
  no_cxx_runtime "$fixture_lib"
  python3 tests/rustc/boundary_check.py "$fixture_lib" "$out/run" rustc +stable || failed=1
else
  fail "fixture build with clang and libc++, log in $out/fixture.log"
  tail -n 20 "$out/fixture.log"
fi

export WEMBIC_MACRO_BUILD=libcxx/macro
(cd tests/rustc && python3 macro_errors.py && python3 macro_runs.py) || failed=1
grep -q 'rustc-link-lib=static=c++$' "$out"/macro/release/build/wembic_sdk_macro-*/output ||
  fail "the macro was not linked with libc++"
no_cxx_runtime "$out/macro/release/libwembic_sdk_macro.so"
[ $failed -eq 0 ] && echo "libcxx: ok (boundary and macro tests with clang and libc++)"
exit $failed
