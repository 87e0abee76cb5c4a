#!/usr/bin/env bash
# The host's C++ toolchain as the build script finds it, through cargo:
# - a table over the lookup ladder (CXX_<host>, CXX_<host_with_underscores>,
#   HOST_CXX, CXX; the same for CXXFLAGS and AR), each row setting its level
#   and every level below it, with the target's variables set too: the row's
#   level is the one used, for the compiler, the flags and the archiver;
# - host isolation: with the host's variables set, a user's settings for
#   wasm32 (a wasm32 --target, a missing sysroot, a missing archiver) leave
#   the macro's build alone, and a module using it compiles for wasm32;
# - the MSVC branch (the cc crate's toolchain) compiles with Debian's rustc;
# - without a C++ compiler, or with one that cannot do C++20, the build stops
#   with the one message that says what to install and which variable to set.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build/toolchain
bin=$out/bin
offline=(--offline --config "$root/scripts/offline.toml")
host=$(rustc -vV | sed -n 's/^host: //p')
hu=${host//-/_}
# A fresh target: every row compiles (through the stand-ins' object store).
rm -rf "$bin" "$out/objects" "$out/target" "$out"/*.log
mkdir -p "$bin" "$out/objects"
for v in CXX CXXFLAGS AR; do
  unset "$v" "HOST_$v" "TARGET_$v"
done
unset CARGO_BUILD_TARGET CARGO_TARGET_DIR RUSTC WEMBIC_CXX_CACHE CRATE_CC_NO_DEFAULTS RUSTC_WRAPPER
failed=0
fail() {
  echo "FAIL toolchain: $*"
  failed=1
}

# --- the lookup table -------------------------------------------------------
names=(target-dash target-under host plain)
vars=("%s_$host" "%s_$hu" "HOST_%s" "%s")
for n in "${names[@]}" target; do
  ln -s "$root/tests/toolchain/fake-tool" "$bin/cxx-$n"
  ln -s "$root/tests/toolchain/fake-tool" "$bin/ar-$n"
done
export FAKE_TOOL_OBJECTS=$out/objects
for row in 0 1 2 3; do
  want=${names[row]}
  env=("FAKE_TOOL_LOG=$out/row$row.log")
  for ((level = row; level < 4; level++)); do
    n=${names[level]}
    # shellcheck disable=SC2059
    for v in CXX CXXFLAGS AR; do
      name=$(printf "${vars[level]}" "$v")
      case $v in
        CXX) env+=("$name=$bin/cxx-$n") ;;
        CXXFLAGS) env+=("$name=-DWEMBIC_FLAGS_FROM_$n") ;;
        AR) env+=("$name=$bin/ar-$n") ;;
      esac
    done
  done
  # What a user sets for the target the macro is never built for.
  env+=("TARGET_CXX=$bin/cxx-target" "TARGET_CXXFLAGS=-DWEMBIC_FLAGS_FROM_target" "TARGET_AR=$bin/ar-target"
    "CXX_wasm32-unknown-unknown=$bin/cxx-target" "CXXFLAGS_wasm32_unknown_unknown=-DWEMBIC_FLAGS_FROM_target"
    "AR_wasm32-unknown-unknown=$bin/ar-target")
  if ! env "${env[@]}" CARGO_TARGET_DIR="$out/target" cargo build "${offline[@]}" --quiet >"$out/row$row.build.log" 2>&1; then
    fail "row $row (${vars[row]}): cargo build failed, log in $out/row$row.build.log"
    continue
  fi
  log=$out/row$row.log
  compiles=$(grep -E '^cxx-[a-z-]+ .* -c ' "$log")
  [ -n "$compiles" ] || fail "row $row: no compile ran"
  stray=$(grep -v "^cxx-$want " <<<"$compiles" | cut -c1-120)
  [ -z "$stray" ] || fail "row $row (${vars[row]/\%s/CXX}): compiled by another tool: $stray"
  grep -v -q -- "-DWEMBIC_FLAGS_FROM_$want" <<<"$compiles" && fail "row $row: a compile without ${vars[row]/\%s/CXXFLAGS}"
  others=$(grep -o -- '-DWEMBIC_FLAGS_FROM_[a-z-]*' <<<"$compiles" | sort -u | grep -v -x -- "-DWEMBIC_FLAGS_FROM_$want")
  [ -z "$others" ] || fail "row $row: flags from another variable: $others"
  archivers=$(grep -E '^ar-' "$log" | cut -d' ' -f1 | sort -u)
  [ "$archivers" = "ar-$want" ] || fail "row $row (${vars[row]/\%s/AR}): archived by '$archivers'"
done
[ $failed -eq 0 ] && echo "toolchain: the lookup table holds (4 rows x CXX, CXXFLAGS, AR)"

# A compiler named with words: a caching wrapper in front of it and an
# argument after it.
printf '#!/bin/sh\necho "ccache $*" >>"$FAKE_TOOL_LOG"\nexec "$@"\n' >"$bin/ccache"
chmod +x "$bin/ccache"
words_log=$out/words.log
if env FAKE_TOOL_LOG="$words_log" HOST_CXX="$bin/ccache cxx-plain -DWEMBIC_FLAGS_FROM_words" \
  PATH="$bin:$PATH" CARGO_TARGET_DIR="$out/target" cargo build "${offline[@]}" --quiet >"$out/words.build.log" 2>&1; then
  compiles=$(grep -E '^ccache .* -c ' "$words_log")
  if [ -z "$compiles" ] || grep -v -q -- '^ccache cxx-plain -DWEMBIC_FLAGS_FROM_words ' <<<"$compiles" ||
    ! grep -q -E '^cxx-plain -DWEMBIC_FLAGS_FROM_words .* -c ' "$words_log"; then
    fail "CXX with a wrapper and an argument: not run as 'wrapper compiler argument', log in $words_log"
  else
    echo "toolchain: CXX with a wrapper and an argument runs as the wrapper, the compiler and the argument"
  fi
else
  fail "CXX with a wrapper and an argument: cargo build failed, log in $out/words.build.log"
fi

# --- host isolation ---------------------------------------------------------
# Objects shared with the other suites' builds: the host flags come out the same.
export WEMBIC_CXX_CACHE=$root/build/cxx-objects
wasm_settings=("CXX=/nonexistent/c++" "CXXFLAGS=--target=wasm32-unknown-unknown --sysroot=/nonexistent" "AR=/nonexistent/ar")
host_settings=("HOST_CXX=c++" "HOST_CXXFLAGS=" "HOST_AR=ar")
if env "${wasm_settings[@]}" "${host_settings[@]}" CARGO_TARGET_DIR="$out/isolated" \
  cargo build "${offline[@]}" --quiet >"$out/isolated.log" 2>&1; then
  echo "toolchain: macro built with the target's CXX, CXXFLAGS and AR set for wasm32"
else
  fail "host build with wasm32 settings, log in $out/isolated.log"
fi
if env "CXXFLAGS=--sysroot=/nonexistent" CARGO_TARGET_DIR="$out/isolated" \
  cargo build "${offline[@]}" --quiet >"$out/leaky.log" 2>&1; then
  fail "CXXFLAGS without HOST_CXXFLAGS did not reach the host build"
fi
if [ -x /usr/bin/cargo ] && /usr/bin/rustc --print target-libdir --target wasm32-unknown-unknown >/dev/null 2>&1; then
  if env "${wasm_settings[@]}" "${host_settings[@]}" CARGO_TARGET_DIR="$out/wasm" RUSTC=/usr/bin/rustc \
    /usr/bin/cargo build "${offline[@]}" --quiet --release --target wasm32-unknown-unknown \
    --manifest-path examples/Cargo.toml -p wembic_example_greeting >"$out/wasm.log" 2>&1 &&
    [ -f "$out/wasm/wasm32-unknown-unknown/release/wembic_example_greeting.wasm" ]; then
    echo "toolchain: the greeting module compiled for wasm32 with the same settings"
  else
    fail "wasm32 module build with wasm32 settings, log in $out/wasm.log"
  fi
else
  fail "no wasm32-unknown-unknown toolchain (Debian's rustc with libstd-rust-dev-wasm32)"
fi

# --- the MSVC branch -------------------------------------------------------
# On an MSVC host the script takes the toolchain from the cc crate. That
# branch cannot run here, but the oldest rustc supported (Debian's) checks
# that it compiles, warnings included, against Debian's cc sources.
msvc=$out/msvc-check
cc_src=
for dir in /usr/share/cargo/registry/cc-1.*; do
  [ -f "$dir/src/lib.rs" ] && cc_src=$dir
done
if [ -x /usr/bin/rustc ] && [ -n "$cc_src" ]; then
  mkdir -p "$msvc"
  if /usr/bin/rustc --edition=2018 --crate-type lib --crate-name cc --emit=metadata --cap-lints allow \
    --out-dir "$msvc" "$cc_src/src/lib.rs" >"$msvc/cc.log" 2>&1 &&
    /usr/bin/rustc --edition=2021 --crate-type bin --emit=metadata -D warnings --cfg 'target_env="msvc"' \
      --extern cc="$msvc/libcc.rmeta" --out-dir "$msvc" host/shim/build.rs >"$msvc/check.log" 2>&1; then
    echo "toolchain: the MSVC branch of the build script compiles with Debian's rustc"
  else
    fail "the MSVC branch of the build script does not compile with Debian's rustc, logs in $msvc"
  fi
else
  fail "no Debian rustc or cc sources to check the MSVC branch with"
fi

# --- no usable compiler -----------------------------------------------------
# message_check <name> <log>: the build stopped with the one message.
message_check() {
  local name=$1 log=$2
  grep -q 'wembic_sdk_macro compiles its C++20 core for the host' "$log" || fail "$name: no message, log in $log"
  grep -q 'HOST_CXX (or CXX)' "$log" || fail "$name: the message names no variable"
  grep -q 'GCC 10 or newer' "$log" || fail "$name: the message names no compiler"
  ! grep -q -E 'panicked|RUST_BACKTRACE' "$log" || fail "$name: a panic, log in $log"
}
nocxx=$out/nocxx
mkdir -p "$nocxx"
# Only a C compiler to link the build script with.
ln -sf "$(command -v gcc)" "$nocxx/cc"
if env -u WEMBIC_CXX_CACHE PATH="$nocxx:$(dirname "$(command -v cargo)")" CARGO_TARGET_DIR="$out/nocxx-target" \
  cargo build "${offline[@]}" --quiet >"$out/nocxx.log" 2>&1; then
  fail "built without a C++ compiler"
else
  message_check "no compiler" "$out/nocxx.log"
fi
cat >"$bin/old-c++" <<'SH'
#!/bin/sh
# A compiler from before C++20.
for a in "$@"; do [ "$a" = -std=c++20 ] && { echo "old-c++: error: unrecognized command-line option '-std=c++20'" >&2; exit 1; }; done
exec c++ "$@"
SH
chmod +x "$bin/old-c++"
if env -u WEMBIC_CXX_CACHE HOST_CXX="$bin/old-c++" CARGO_TARGET_DIR="$out/nocxx-target" \
  cargo build "${offline[@]}" --quiet >"$out/oldcxx.log" 2>&1; then
  fail "built with a compiler that rejects -std=c++20"
else
  message_check "old compiler" "$out/oldcxx.log"
  grep -q "unrecognized command-line option '-std=c++20'" "$out/oldcxx.log" || fail "old compiler: its own words are not shown"
fi
[ $failed -eq 0 ] && echo "toolchain: ok (no compiler and an old one stop with the message)"
exit $failed
