#!/usr/bin/env bash
# The fragment oracle: sub-trees of the corpus crates' code passed through
# macro_rules! fragments of every kind and expanded by rustc with and without
# the attribute; where rustc accepts the code, the macro must report nothing
# and hand the handler back as rustc expands it (tests/fragments/oracle.py).
# Failures at the positions tests/fragments/known-failures.txt lists are
# reported, not counted. FRAGMENTS_PER_POSITION (default 12) cases of each
# kind and position, picked with SEED (default 1), size the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build/fragment-oracle
per=${FRAGMENTS_PER_POSITION:-12}
seed=${SEED:-1}

# The corpus is the corpus suite's.
source tests/support/skip.sh
have_nightly || skip_suite "no nightly rustc"
source tests/support/corpus_crates.sh
[ ${#crates[@]} -gt 0 ] || skip_suite "no corpus crates under $registry (scripts/setup installs them)"
[ ${#absent[@]} -eq 0 ] || skip_part "corpus crates not installed: ${absent[*]} (scripts/setup installs them)"
mkdir -p "$out"

# The case generator parses with syn, from Debian's crate sources.
cargo +stable build --offline --config scripts/offline.toml --locked --release --quiet \
  --manifest-path tests/fragments/gen/Cargo.toml --target-dir "$root/build/fragment-gen"
mapfile -t files < <(find "${crates[@]}" -name '*.rs' | sort)
"$root/build/fragment-gen/release/fragment-cases" --per-position "$per" --seed "$seed" "${files[@]}" \
  >"$out/cases.jsonl"

# Through nightly, and through stable with the unstable printing flag
# allowed: the two pass fragments to a proc macro differently. The editions
# differ too, as fragments do (`pat`, `expr`).
status=0
for run in nightly:2021 stable:2018; do
  toolchain=${run%:*} edition=${run#*:}
  lib=$(cd tests/rustc && python3 -c "from common import build_macro; print(build_macro('$toolchain'))")
  echo "fragments: rustc +$toolchain, edition $edition"
  RUSTC_BOOTSTRAP=1 python3 tests/fragments/oracle.py --rustc "rustc +$toolchain" --edition "$edition" \
    --lib "$lib" --cases "$out/cases.jsonl" --work "$out/$toolchain" --known tests/fragments/known-failures.txt \
    --findings "$out/findings-$toolchain.md" || status=1
done
finish_suite $status
