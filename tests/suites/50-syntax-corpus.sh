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

# Corpus packages: Debian's crate sources.
mapfile -t wanted < <(grep -v '^#' tests/corpus/crates.txt | awk 'NF {print $2}')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "corpus: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
      apt-get update -qq >/dev/null 2>&1 || true
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
        echo "corpus: could not install ${missing[*]}; the corpus is what is installed"
    fi
  else
    echo "corpus: not root, so not installing ${missing[*]}; the corpus is what is installed"
  fi
fi
source tests/support/corpus_crates.sh
if [ ${#crates[@]} -eq 0 ]; then
  echo "corpus: SKIPPED: no corpus crates under $registry (apt-get install ${wanted[*]})"
  exit 0
fi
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

if ! rustc +nightly --version >/dev/null 2>&1 && [ -z "${RUSTC_NIGHTLY:-}" ]; then
  echo "corpus: SKIPPED the rustc checks: no nightly rustc"
  exit $status
fi
python3 tests/corpus/rustc_check.py printed "$out/printed" --known tests/corpus/known-failures.txt || status=1
python3 tests/corpus/rustc_check.py mutants "$out/mutants" --known tests/corpus/known-disagreements.txt \
  --report "$out/mutants-report.txt" || status=1
{ printf '\n## Mutation comparison with rustc (seed %s)\n\n```\n' "$seed"; cat "$out/mutants-report.txt"; printf '```\n'; } \
  >>"$build/corpus-findings.md"
exit $status
