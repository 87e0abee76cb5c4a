#!/usr/bin/env bash
# The compiler boundary: the crate builds with rustup's stable and nightly and
# with Debian's rustc 1.63, its library exports no C symbol but its own and
# carries libstdc++ inside, and the fixture macros take tokens through the C++
# core and back inside real rustc.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source tests/support/skip.sh
out=$root/build/boundary
mkdir -p "$out"
# The C++ objects depend on the compiler and flags only, so one compile of
# the core serves every toolchain's build.
export WEMBIC_CXX_CACHE=$root/build/cxx-objects
unset RUSTC RUSTUP_TOOLCHAIN CARGO_TARGET_DIR CARGO_BUILD_TARGET
failed=0

fail() {
  echo "FAIL boundary: $*"
  failed=1
}

# build <name> <manifest> <cargo command...>: a debug build in build/boundary/<name>.
build() {
  local name=$1 manifest=$2
  shift 2
  if ! CARGO_TARGET_DIR=$out/$name "$@" build --offline --config "$root/scripts/offline.toml" --locked --quiet \
    --manifest-path "$manifest" \
    >"$out/$name.log" 2>&1; then
    fail "cargo build ($name), log in $out/$name.log"
    grep -E 'error|undefined|failed' "$out/$name.log" | cut -c1-300 | head -n 20
    return 1
  fi
}

# Rust's own symbols aside (metadata, the macro declarations, and on 1.63 the
# allocator shim), every exported symbol is a C entry of the core.
check_library() {
  local name=$1 so=$2
  local symbols
  symbols=$(nm -D --defined-only "$so" | awk '{print $NF}')
  grep -q '^__rustc_proc_macro_decls_' <<<"$symbols" || fail "$name: no macro declarations exported"
  local stray
  stray=$(grep -v -E '^(wembic_|rust_metadata_|__rustc_proc_macro_decls_|__rust_(alloc|dealloc|realloc|alloc_zeroed|alloc_error_handler|alloc_error_handler_should_panic)$)' <<<"$symbols")
  [ -z "$stray" ] || fail "$name: exports $(wc -l <<<"$stray") foreign symbol(s), e.g. $(head -n 3 <<<"$stray" | tr '\n' ' ')"
  if readelf -d "$so" | grep -q 'NEEDED.*libstdc++'; then
    fail "$name: libstdc++ linked dynamically"
  fi
}

for tc in stable nightly debian; do
  case $tc in
    debian) cmd=(env RUSTC=/usr/bin/rustc /usr/bin/cargo) ;;
    *) cmd=(cargo "+$tc") ;;
  esac
  if [ "$tc" = nightly ] && ! have_nightly; then
    skip_part "the build with nightly: no nightly rustc"
    continue
  fi
  if [ "$tc" = debian ] && ! { [ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ]; }; then
    skip_part "the build with Debian's rustc: no /usr/bin/rustc and /usr/bin/cargo (apt-get install rustc cargo)"
    continue
  fi
  start=$(date +%s)
  if build "$tc" Cargo.toml "${cmd[@]}"; then
    check_library "$tc" "$out/$tc/debug/libwembic_sdk_macro.so"
    echo "boundary: $tc build ok ($(($(date +%s) - start))s)"
  fi
done

fixture=tests/fixtures/boundary
if build fixture "$fixture/Cargo.toml" cargo +stable; then
  check_library fixture "$out/fixture/debug/libwembic_boundary_fixture.so"
  python3 tests/rustc/boundary_check.py "$out/fixture/debug/libwembic_boundary_fixture.so" "$out/run" rustc +stable ||
    failed=1
fi

finish_suite $failed
