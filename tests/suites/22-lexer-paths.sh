#!/usr/bin/env bash
# The lexer's fast run against its dispatch alone (LexOptions::dispatch_only)
# on real code: every .rs file of the corpus crates (tests/corpus/crates.txt)
# and the benchmarks' big file (8,000 of their function bodies, each under a
# handler's signature), lexed whole and piece by piece, must give the same
# tokens, spacing, spans, piece ends and errors both ways; and the lexers'
# counts must show the two ways apart: no entry of the dispatch-only side
# from the fast run, and over half of the fast side's from it, each way of
# reading. The fuzz target fuzz/lexer_diff_fuzz.cpp compares the same on
# made-up text.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/suite-lexer-paths
source tests/support/corpus_crates.sh
source tests/support/skip.sh
[ ${#crates[@]} -gt 0 ] || skip_suite "no corpus crates under $registry (scripts/setup installs them)"
[ ${#absent[@]} -eq 0 ] || skip_part "corpus crates not installed: ${absent[*]} (scripts/setup installs them)"

# The core's release build (shared with the corpus, lexer and wembic-expand suites).
core=$root/build/suite-release
mkdir -p "$build"
cmake -S . -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEMBIC_TESTS=OFF >/dev/null
cmake --build "$core" --target wembic_macro wembic_lexer >/dev/null
libs=("$core/libwembic_lexer.a" "$core/libwembic_macro.a" "$core/libwembic_syntax.a" "$core/libwembic_host.a")
flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I.)
"${CXX:-c++}" "${flags[@]}" tests/corpus/lexer_paths.cpp "${libs[@]}" -o "$build/lexer_paths"
"${CXX:-c++}" "${flags[@]}" bench/syn-compare/ours.cpp "${libs[@]}" -o "$build/ours"
"$build/ours" bigfile tests/corpus/crates.txt 8000 "$build/big-real.rs" >/dev/null

"$build/lexer_paths" "${crates[@]}" "$build/big-real.rs"
finish_suite
