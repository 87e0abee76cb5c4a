#!/usr/bin/env bash
# The function-item parser against real Rust code: every function and method
# of the corpus crates (tests/corpus/crates.txt) must parse and print back as
# its own tokens; rustc's parser must accept every printed item; and on
# mutated items our verdict must agree with rustc's parser, except for the
# disagreements tests/corpus/known-disagreements.txt explains.
# MUTANTS (default 3000) and SEED (default 1) size the mutation run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/suite-corpus
mutants=${MUTANTS:-3000}
seed=${SEED:-1}

# Corpus packages: Debian's crate sources, which scripts/setup installs.
source tests/support/skip.sh
source tests/support/corpus_crates.sh
[ ${#crates[@]} -gt 0 ] || skip_suite "no corpus crates under $registry (scripts/setup installs them)"
[ ${#absent[@]} -eq 0 ] || skip_part "corpus crates not installed: ${absent[*]} (scripts/setup installs them)"
echo "corpus: ${#crates[@]} crates: $(for c in "${crates[@]}"; do basename "$c"; done | tr '\n' ' ')"

# The core's release build (shared with the lexer and wembic-expand suites),
# and the round-trip tool against it with the project's flags.
core=$root/build/suite-release
mkdir -p "$build"
cmake -S . -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEMBIC_TESTS=OFF >/dev/null
cmake --build "$core" --target wembic_macro wembic_lexer >/dev/null
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I. tests/corpus/roundtrip.cpp \
  "$core/libwembic_lexer.a" "$core/libwembic_macro.a" "$core/libwembic_syntax.a" "$core/libwembic_host.a" \
  -o "$build/roundtrip"

out=$build/out
rm -rf "$out" && mkdir -p "$out"
status=0
"$build/roundtrip" --out "$out/printed" --mutants "$mutants" --seed "$seed" --mutant-dir "$out/mutants" \
  --known tests/corpus/known-failures.txt --findings "$build/corpus-findings.md" "${crates[@]}" || status=1
[ $status -eq 0 ] || echo "corpus: round-trip failures (details in build/suite-corpus/corpus-findings.md)"

if ! have_nightly && [ -z "${RUSTC_NIGHTLY:-}" ]; then
  skip_part "rustc's parser on the printed items and the mutants: no nightly rustc"
  finish_suite $status
fi
python3 tests/corpus/rustc_check.py printed "$out/printed" --known tests/corpus/known-failures.txt || status=1
if [ "$mutants" -eq 0 ]; then
  skip_part "the mutants against rustc's parser: MUTANTS=0"
  finish_suite $status
fi
python3 tests/corpus/rustc_check.py mutants "$out/mutants" --known tests/corpus/known-disagreements.txt \
  --report "$out/mutants-report.txt" || status=1
{ printf '\n## Mutation comparison with rustc (seed %s)\n\n```\n' "$seed"; cat "$out/mutants-report.txt"; printf '```\n'; } \
  >>"$build/corpus-findings.md"
finish_suite $status
