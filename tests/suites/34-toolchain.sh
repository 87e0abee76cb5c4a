#!/usr/bin/env bash
# The host's C++ toolchain as the build script finds it, through cargo:
# - a table over the lookup ladder (CXX_<host>, CXX_<host_with_underscores>,
#   HOST_CXX, CXX; the same for CXXFLAGS and AR), each row setting its level
#   and every level below it, with the target's variables set too: the row's
#   level is the one used, for the compiler, the flags and the archiver;
# - host isolation: with the host's variables set, a user's settings for
#   wasm32 (a wasm32 --target, a missing sysroot, a missing archiver) leave
#   the macro's build alone, and a module using it compiles for wasm32;
# - the MSVC branch (the cc crate's toolchain) compiles with Debian's rustc,
#   and the Windows code (the jobserver's semaphore) for a Windows host;
# - without a C++ compiler, or with one that cannot do C++20, the build stops
#   with the one message that says what to install and which variable to set;
# - the jobserver: the script run under a stand-in make jobserver (pipe,
#   fifo, closed or foreign descriptors) runs one compile more than the free
#   tokens at once, never more, and gives every token back, failing or not;
#   a workspace build at -j2 never runs more than two compile jobs at once;
# - the optimisation flag per compiler and level, CXXSTDLIB's lookup;
# - a checkout path holding '"', '$', '#', ' ' and 'ü' builds, and a rerun
#   recompiles nothing; a killed build's temporaries go; rerun-if-changed
#   names exactly the C++ files and the script's own.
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
# The Windows code (the jobserver's named semaphore, the process checks)
# compiles for a Windows host too, MinGW's and MSVC's, with Debian's rustc.
win=$out/windows-check
if /usr/bin/rustc --print target-libdir --target x86_64-pc-windows-gnu >/dev/null 2>&1 &&
  [ -d "$(/usr/bin/rustc --print target-libdir --target x86_64-pc-windows-gnu)" ] && [ -n "$cc_src" ]; then
  mkdir -p "$win"
  if /usr/bin/rustc --edition=2021 --crate-type bin --emit=metadata -D warnings --target x86_64-pc-windows-gnu \
    --out-dir "$win" host/shim/build.rs >"$win/gnu.log" 2>&1 &&
    /usr/bin/rustc --edition=2018 --crate-type lib --crate-name cc --emit=metadata --cap-lints allow \
      --target x86_64-pc-windows-gnu --out-dir "$win" "$cc_src/src/lib.rs" >"$win/cc.log" 2>&1 &&
    /usr/bin/rustc --edition=2021 --crate-type bin --emit=metadata -D warnings --cfg 'target_env="msvc"' \
      --target x86_64-pc-windows-gnu --extern cc="$win/libcc.rmeta" --out-dir "$win" host/shim/build.rs \
      >"$win/msvc.log" 2>&1; then
    echo "toolchain: the build script compiles for Windows hosts (MinGW and MSVC) with Debian's rustc"
  else
    fail "the build script does not compile for Windows, logs in $win"
  fi
else
  fail "no Windows std for Debian's rustc (libstd-rust-dev-windows) to check the Windows code with"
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

# --- the build script run by hand -----------------------------------------
# The script cargo built for the rows above, run as cargo runs it, with a
# fresh OUT_DIR: run_script <name> <VAR=value...> runs it (under the command
# in the array `under`, if set) and leaves its stdout in $out/<name>.out,
# its stderr in $out/<name>.err, the stand-in's log in $out/<name>.log, and
# returns its status.
script=$(ls -t "$out"/target/debug/build/wembic_sdk_macro-*/build-script-build 2>/dev/null | head -n 1)
[ -x "$script" ] || fail "no build script binary under $out/target"
run_script() {
  local name=$1
  shift
  rm -rf "$out/$name.outdir"
  mkdir -p "$out/$name.outdir"
  env -u WEMBIC_CXX_CACHE -u CARGO_MAKEFLAGS -u MAKEFLAGS CARGO_MANIFEST_DIR="$root" OUT_DIR="$out/$name.outdir" \
    TARGET="$host" HOST="$host" OPT_LEVEL=0 DEBUG=false NUM_JOBS=4 HOST_CXX="$bin/cxx-plain" \
    FAKE_TOOL_LOG="$out/$name.log" "$@" "${under[@]}" "$script" >"$out/$name.out" 2>"$out/$name.err"
}
under=()

# --- the jobserver ----------------------------------------------------------
# Each compile sleeps a second and logs its span; the script runs under a
# stand-in make holding <tokens> free tokens. Columns: tokens, how the
# jobserver is passed, NUM_JOBS, compiles at once (exactly), the script's
# status. "closed" and "notpipe" name descriptors that are no jobserver:
# one compile at a time, and no hang.
jobserver=$root/tests/toolchain/jobserver.py
while read -r tokens mode num_jobs want status extra; do
  name="jobs-$tokens-$mode-$num_jobs${extra:+-fail}"
  spans=$out/$name.spans
  rm -f "$spans"
  env_extra=()
  [ -z "$extra" ] || env_extra=(FAKE_TOOL_FAIL=1)
  under=(timeout 120 python3 "$jobserver" serve "$tokens" "$mode" --)
  run_script "$name" NUM_JOBS="$num_jobs" FAKE_TOOL_SPANS="$spans" FAKE_TOOL_SLEEP=1 "${env_extra[@]}"
  got_status=$?
  under=()
  peak=$(python3 "$jobserver" peak "$spans" 2>/dev/null)
  back=$(sed -n 's/^tokens_back=//p' "$out/$name.out")
  case $mode in closed | notpipe) want_back=0 ;; *) want_back=$tokens ;; esac
  [ "$got_status" = "$status" ] || fail "jobserver $name: status $got_status, not $status, log in $out/$name.err"
  [ "$peak" = "$want" ] || fail "jobserver $name: $peak compiles at once, not $want"
  [ "$back" = "$want_back" ] || fail "jobserver $name: $back of $want_back tokens given back"
done <<'ROWS'
3 pipe 4 4 0
1 pipe 4 2 0
0 pipe 4 1 0
3 pipe 2 2 0
1 fds 4 2 0
2 fifo 4 3 0
3 closed 4 1 0
3 notpipe 4 1 0
2 pipe 4 3 1 fail
ROWS
[ $failed -eq 0 ] && echo "toolchain: the jobserver table holds (pipe, fds, fifo, closed, not a pipe, a failing compile)"

# --- the optimisation flag ----------------------------------------------------
# Columns: the compiler as HOST_CXX names it (stand-ins running g++ or
# clang++), OPT_LEVEL, the one optimisation flag every compile (or, for
# cl.exe-style drivers, which cannot compile here, the probe) gets.
ln -sf "$root/tests/toolchain/fake-tool" "$bin/cxx-gcc"
ln -sf "$root/tests/toolchain/fake-tool" "$bin/cxx-clang"
ln -sf "$root/tests/toolchain/fake-tool" "$bin/clang-cl"
while read -r compiler real level want; do
  name="opt-${compiler// /_}-$level"
  # shellcheck disable=SC2086
  run_script "$name" OPT_LEVEL="$level" HOST_CXX="$bin/$compiler" FAKE_CXX="$real" NUM_JOBS=2
  case $want in
    /*) lines=$(grep -E ' [-/]E ' "$out/$name.log") ;;
    *) lines=$(grep -E ' -c ' "$out/$name.log") ;;
  esac
  [ -n "$lines" ] || { fail "opt $name: no compile logged, log in $out/$name.err"; continue; }
  flags=$(grep -o -E ' [-/]O[0-9a-z]*( |$)' <<<"$lines" | tr -d ' ' | sort | uniq -c | awk '{print $2}')
  case $want in
    /none) [ -z "$flags" ] || fail "opt $name: flags '$flags', not none" ;;
    /*) [ "$flags" = "-${want#/}" ] || fail "opt $name: flags '$flags', not -${want#/}" ;;
    *) [ "$flags" = "$want" ] || fail "opt $name: flags '$flags', not $want" ;;
  esac
done <<'ROWS'
cxx-gcc g++ 0 -Og
cxx-gcc g++ 1 -O1
cxx-gcc g++ 2 -O2
cxx-gcc g++ 3 -O3
cxx-gcc g++ s -Os
cxx-gcc g++ z -Os
cxx-clang clang++ 0 -O0
cxx-clang clang++ s -Os
cxx-clang clang++ z -Oz
clang-cl clang++ 0 /none
clang-cl clang++ z /O1
clang-cl clang++ s /O1
clang-cl clang++ 3 /O2
ROWS
# clang in cl.exe's mode, named by a flag rather than by its name.
run_script opt-driver-mode OPT_LEVEL=2 HOST_CXX="$bin/cxx-clang --driver-mode=cl" FAKE_CXX=clang++
grep -q -E '^cxx-clang --driver-mode=cl .*-nologo -MD -O2 /std:c\+\+20 .* /E ' "$out/opt-driver-mode.log" ||
  fail "--driver-mode=cl: not run with cl.exe's flags, log in $out/opt-driver-mode.log"
# A level in CXXFLAGS comes after the default and wins.
run_script opt-user OPT_LEVEL=0 HOST_CXX="$bin/cxx-gcc" FAKE_CXX=g++ HOST_CXXFLAGS=-O2 NUM_JOBS=2
grep -q -E ' -Og .* -O2 .* -c ' "$out/opt-user.log" || fail "CXXFLAGS=-O2 does not follow the default -Og"
# GCC's -Og of our own goes with the passes it leaves out, right after it;
# a level of the user's, or any other level, runs GCC's passes as they are.
grep -q -E ' -Og -fno-tree-copy-prop .*-fno-tree-builtin-call-dce .* -c ' "$out/opt-cxx-gcc-0.log" ||
  fail "g++ at level 0: -Og not followed by the passes it leaves out, log in $out/opt-cxx-gcc-0.log"
for name in opt-user opt-cxx-gcc-2 opt-cxx-clang-0; do
  grep -q ' -c ' "$out/$name.log" || { fail "$name: no compile logged"; continue; }
  if grep -q -e '-fno-tree-' "$out/$name.log"; then fail "$name: -Og's passes left out at another level"; fi
done
[ $failed -eq 0 ] && echo "toolchain: the optimisation flags hold (g++, clang++, clang-cl; levels 0-3, s, z)"

# --- CXXSTDLIB ------------------------------------------------------------------
# Columns: the C++ library lines the script prints ('-' none; ',' between
# lines), then the variables set. The host's names come first; a name set
# empty links no C++ library; TARGET_CXXSTDLIB is for the target.
while IFS='|' read -r want vars; do
  name="stdlib-$(printf '%s' "$vars" | tr -c 'A-Za-z0-9_=' '_')"
  read -r -a assignments <<<"$vars"
  run_script "$name" NUM_JOBS=2 "${assignments[@]}"
  got=$(grep -E '^cargo:rustc-link-lib=' "$out/$name.out" | grep -v 'wembic_core' | sed 's/^cargo:rustc-link-lib=//' | paste -sd, -)
  [ -n "$got" ] || got=-
  [ "$got" = "$want" ] || fail "CXXSTDLIB ($vars): links '$got', not '$want'"
done <<ROWS
static=stdc++|TARGET_CXXSTDLIB=c++
stdc++|CXXSTDLIB=stdc++
-|CXXSTDLIB=
c++|HOST_CXXSTDLIB=c++ CXXSTDLIB=stdc++
-|HOST_CXXSTDLIB= CXXSTDLIB=stdc++
dylib=stdc++|CXXSTDLIB_$hu=dylib=stdc++ HOST_CXXSTDLIB=c++
c++abi|CXXSTDLIB_$host=c++abi CXXSTDLIB_$hu=stdc++ HOST_CXXSTDLIB=stdc++
static=stdc++|CXXSTDLIB=static=stdc++
ROWS
grep -q "^cargo:rustc-link-search=native=.*" "$out/stdlib-CXXSTDLIB=static=stdc__.out" ||
  fail "CXXSTDLIB=static=stdc++: no folder searched for libstdc++.a"
for name in "CXXSTDLIB_$host" "CXXSTDLIB_$hu" HOST_CXXSTDLIB CXXSTDLIB; do
  grep -q -x "cargo:rerun-if-env-changed=$name" "$out/stdlib-CXXSTDLIB=.out" || fail "no rerun-if-env-changed=$name"
done
# Through cargo and the linker: CXXSTDLIB=stdc++ links it dynamically.
if env WEMBIC_CXX_CACHE="$root/build/cxx-objects" CXXSTDLIB=stdc++ CARGO_TARGET_DIR="$out/dynamic" \
  cargo build "${offline[@]}" --quiet >"$out/dynamic.log" 2>&1; then
  readelf -d "$out/dynamic/debug/libwembic_sdk_macro.so" | grep -q 'NEEDED.*libstdc++' ||
    fail "CXXSTDLIB=stdc++: the macro does not link libstdc++ dynamically"
else
  fail "cargo build with CXXSTDLIB=stdc++, log in $out/dynamic.log"
fi
[ $failed -eq 0 ] && echo "toolchain: CXXSTDLIB's lookup holds (host first, empty links none, static= searched)"

# --- a checkout path of every character ---------------------------------------
# The crate's files copied below a folder named with '"', '$', '#', a space
# and 'ü'; compiled for real by a logging stand-in, so the dependency files
# are the compiler's own.
odd="$out/odd \"q\"\$HOME #x ü/wembic"
rm -rf "$out/odd \""*
mkdir -p "$odd"
git ls-files -z Cargo.toml Cargo.lock README.md LICENSE-MIT LICENSE-APACHE host syntax src scripts/offline.toml |
  xargs -0 cp --parents -t "$odd"
cp host/shim/*.rs "$odd/host/shim/"
cat >"$bin/log-c++" <<'SH'
#!/bin/sh
echo "c++ $*" >>"$FAKE_TOOL_LOG"
exec c++ "$@"
SH
chmod +x "$bin/log-c++"
odd_build() {
  (cd "$odd" && env -u WEMBIC_CXX_CACHE HOST_CXX="$bin/log-c++" FAKE_TOOL_LOG="$out/odd.log" \
    cargo build "${offline[@]}" -j2 -v >"$out/odd.$1.log" 2>&1)
}
rm -f "$out/odd.log"
if odd_build first; then
  compiles=$(grep -c -E ' -c ' "$out/odd.log")
  [ "$compiles" -ge 1 ] || fail "odd path: nothing compiled"
  obj_dir=$(ls -d "$odd"/target/debug/build/wembic_sdk_macro-*/out/obj/*/ | head -n 1)
  # A killed build's temporaries (its process is gone), an old one of a
  # live process, and a live build's, which stays.
  sh -c 'exit 0' &
  dead=$!
  wait $dead
  for f in "unity_00000000000000aa.tmp$dead.o" "unity_00000000000000aa.tmp$dead.d" "unity_00000000000000bb.tmp$$.o"; do
    : >"$obj_dir/$f"
  done
  touch -d '2 hours ago' "$obj_dir/unity_00000000000000bb.tmp$$.o"
  : >"$obj_dir/unity_00000000000000cc.tmp$$.d"
  # A change to the script reruns it; every object is still fresh.
  touch "$odd/host/shim/build.rs"
  if odd_build second; then
    grep -q 'Running `.*build-script-build`' "$out/odd.second.log" || fail "odd path: the script did not rerun"
    again=$(grep -c -E ' -c ' "$out/odd.log")
    [ "$again" = "$compiles" ] || fail "odd path: the rerun compiled $((again - compiles)) file(s) again"
    left=$(cd "$obj_dir" && ls unity_*.tmp* 2>/dev/null | tr '\n' ' ')
    [ "$left" = "unity_00000000000000cc.tmp$$.d " ] || fail "temporaries: '$left' left, not the live build's one"
  else
    fail "odd path: the second build failed, log in $out/odd.second.log"
  fi
  # rerun-if-changed names the C++ files and the script's own, nothing else.
  output=$(ls "$odd"/target/debug/build/wembic_sdk_macro-*/output | head -n 1)
  got=$(sed -n 's/^cargo:rerun-if-changed=//p' "$output" | sort)
  want=$( (cd "$odd" && find host syntax src -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.def' \) &&
    printf '%s\n' host/shim/build.rs host/shim/jobs.rs host/shim/text.rs host/shim/toolchain.rs) |
    sed "s|^|$odd/|" | sort)
  [ "$got" = "$want" ] || fail "rerun-if-changed: $(diff <(echo "$want") <(echo "$got") | grep '^[<>]' | head -n 5 | tr '\n' ' ')"
  # The shim's own Rust does not rerun the script.
  touch "$odd/host/shim/lib.rs"
  odd_build third || fail "odd path: the third build failed"
  ! grep -q 'Running `.*build-script-build`' "$out/odd.third.log" || fail "editing the shim's lib.rs reran the script"
else
  fail "odd path: the build failed, log in $out/odd.first.log"
fi
[ $failed -eq 0 ] && echo "toolchain: a checkout path with '\"', '\$', '#', ' ', 'ü' builds, and reruns compile nothing"

# --- a workspace at -j2 ---------------------------------------------------------
# The macro and four crates of a workspace: a program using the macro and
# three libraries that compile while the core does. Every rustc compile (a
# RUSTC_WRAPPER) and every C++ compile (the stand-in, a second each) logs
# its span; at -j2 no more than two may overlap.
ws=$out/workspace
rm -rf "$ws" "$out/workspace-target"
mkdir -p "$ws/module/src"
printf '[workspace]\nmembers = ["module", "lib1", "lib2", "lib3"]\nresolver = "2"\n' >"$ws/Cargo.toml"
printf '[package]\nname = "module"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\nwembic_sdk_macro = { path = "%s" }\n' \
  "$root" >"$ws/module/Cargo.toml"
# The packaged crate's user: a handler and a stand-in memory module.
cp tests/package/main.rs "$ws/module/src/main.rs"
for n in 1 2 3; do
  mkdir -p "$ws/lib$n/src"
  printf '[package]\nname = "lib%s"\nversion = "0.1.0"\nedition = "2021"\n' "$n" >"$ws/lib$n/Cargo.toml"
  for ((i = 0; i < 300; i++)); do
    echo "pub fn f$i(v: &[u64]) -> u64 { v.iter().map(|x| x * $i).filter(|x| x % 3 == $((i % 3))).sum::<u64>() + v.len() as u64 }"
  done >"$ws/lib$n/src/lib.rs"
done
cat >"$bin/log-rustc" <<'SH'
#!/bin/sh
# rustc, each crate's compile logged as a span (not cargo's queries).
case " $* " in
  *" --crate-name ___ "*) exec "$@" ;;
  *" --crate-name "*) ;;
  *) exec "$@" ;;
esac
echo "start $$ $(date +%s%N)" >>"$WS_SPANS"
"$@"
status=$?
echo "end $$ $(date +%s%N)" >>"$WS_SPANS"
exit $status
SH
chmod +x "$bin/log-rustc"
spans=$out/workspace.spans
rm -f "$spans" "$out/workspace-cxx.log"
if (cd "$ws" && env -u WEMBIC_CXX_CACHE WS_SPANS="$spans" RUSTC_WRAPPER="$bin/log-rustc" HOST_CXX="$bin/cxx-plain" \
  FAKE_TOOL_LOG="$out/workspace-cxx.log" FAKE_TOOL_SPANS="$spans" FAKE_TOOL_SLEEP=1 CARGO_TARGET_DIR="$out/workspace-target" \
  cargo build "${offline[@]}" -j2 >"$out/workspace.log" 2>&1); then
  cxx=$(grep -c -E ' -c ' "$out/workspace-cxx.log")
  jobs=$(grep -c '^start' "$spans")
  peak=$(python3 "$jobserver" peak "$spans")
  echo "toolchain: workspace at -j2: $jobs compile jobs ($cxx of them C++), at most $peak at once"
  [ "$cxx" -ge 2 ] || fail "workspace: $cxx C++ compiles, not the two parts -j2 makes"
  [ "$jobs" -ge $((cxx + 6)) ] || fail "workspace: only $jobs compile jobs logged"
  [ "$peak" = 2 ] || fail "workspace: $peak compile jobs at once at -j2, not 2"
else
  fail "workspace build at -j2, log in $out/workspace.log"
fi

exit $failed
