#!/usr/bin/env bash
# A short run of every libFuzzer target (fuzz/*_fuzz.cpp) under ASan+UBSan:
# FUZZ_SECONDS (default 30) each from the seeds in fuzz/corpus/<name>/ with
# the Rust dictionary, then each target once on deep-nesting and long-chain
# inputs far past the parser's depth limit, which must fail cleanly on the
# thread libFuzzer runs them on (its main thread, with the default stack).
# The two expansion targets (expand, c_abi) share fuzz/corpus/expand/ and
# also start from every case of tests/support/compile_errors.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/suite-fuzz
seconds=${FUZZ_SECONDS:-30}

source tests/support/skip.sh
command -v clang++ >/dev/null || skip_suite "no clang++ (scripts/setup installs clang and libclang-rt-14-dev)"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" >/dev/null

work=$build/run
rm -rf "$work" && mkdir -p "$work/deep"
python3 - "$work/deep" <<'PY'
import sys, os
d = sys.argv[1]
n = 100000
cases = {
    "parens": "fn f() { " + "(" * n + "1" + ")" * n + " }",
    "blocks": "fn f() " + "{" * n + "}" * n,
    "brackets": "fn f() { " + "[" * n + "]" * n + " }",
    "closures": "fn f() { " + "|| " * n + "1; }",
    "unary": "fn f() { " + "-" * n + "1; }",
    "refs": "fn f() { " + "&" * n + "x; }",
    "else_if": "fn f() { if a {} " + "else if a {} " * n + "}",
    "types": "fn f(x: " + "&" * n + "u8) {}",
    "generics": "fn f(x: " + "Vec<" * n + "u8" + ">" * n + ") {}",
    "body_generics": "fn f() { let x: " + "Option<" * n + "u8" + ">" * n + "; }",
    "assoc_constraints": "fn f(x: impl " + "Tr<T: " * n + "Tr" + ">" * n + ") {}",
    "binder_bounds": "fn f() where T: " + "for<T: " * n + "Tr" + "> Tr" * n + " {}",
    "prefix_ranges": "fn f() { " + ".. " * n + "1; }",
    "match_arms": "fn f() { " + "match x { _ => " * n + "1" + " }" * n + " }",
    "modules": "fn f() { " + "mod m { " * n + "}" * n + " }",
    "binary": "fn f() { x" + " + x" * 1000000 + "; }",
    "method_chain": "fn f() { x" + ".f()" * 200000 + "; }",
    "field_chain": "fn f() { x" + ".0.1" * 200000 + "; }",
    "patterns": "fn f(" + "(" * n + "x" + ")" * n + ": u8) {}",
}
for name, text in cases.items():
    with open(os.path.join(d, name + ".rs"), "w") as f:
        f.write(text)
PY

python3 tests/support/compile_errors.py --seeds "$work/error-seeds"

status=0
shopt -s nullglob
targets=("$build"/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets were built"
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  case $name in
    expand | c_abi) seeds=(fuzz/corpus/expand "$work/error-seeds") ;;
    *) seeds=(fuzz/corpus/$name) ;;
  esac
  [ -d "${seeds[0]}" ] || seeds=(fuzz/corpus/parser)
  mkdir -p "$work/corpus-$name"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_len=4096 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -dict=fuzz/rust.dict -print_final_stats=1 -artifact_prefix="$work/$name-" \
      "$work/corpus-$name" "${seeds[@]}" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; log $work/$name.log; artifacts $work/$name-*"
    grep -E "ERROR|SUMMARY|parser_fuzz|lexer_fuzz|lexer_diff_fuzz|==[0-9]+==" "$work/$name.log" | head -20
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$work/$name.log" | sed "s/^/fuzz: $name /" || true
  echo "fuzz: $name on deep inputs"
  if ! "$target" -timeout=60 -rss_limit_mb=8192 "$work"/deep/*.rs >"$work/$name-deep.log" 2>&1; then
    echo "fuzz: $name FAILED on deep inputs; log $work/$name-deep.log"
    grep -E "ERROR|SUMMARY|Running|==[0-9]+==" "$work/$name-deep.log" | head -20
    status=1
  fi
done

# wembic-expand on the same inputs, annotated, on its main thread with the
# default stack and with `ulimit -s 1024`: each expands or gives exactly one
# error, "nesting too deep" for every nesting form, never a signal.
chains=" binary method_chain field_chain unary refs else_if "
for input in "$work"/deep/*.rs; do
  name=$(basename "$input" .rs)
  annotated=$work/expand-$name.rs
  { echo '#[invocation_handler]'; cat "$input"; } >"$annotated"
  for stack in default 1024; do
    rc=0
    if [ "$stack" = default ]; then
      "$build/wembic-expand" "$annotated" >/dev/null 2>"$work/expand-$name.err" || rc=$?
    else
      (ulimit -s 1024 && exec "$build/wembic-expand" "$annotated") >/dev/null 2>"$work/expand-$name.err" || rc=$?
    fi
    errors=$(grep -c '^error' "$work/expand-$name.err" || true)
    first=$(grep -m1 '^error' "$work/expand-$name.err" || true)
    ok=true
    if [ "$rc" -gt 1 ] || { [ "$rc" -eq 1 ] && [ "$errors" -ne 1 ]; }; then
      ok=false
    elif [[ "$chains" != *" $name "* ]] && [ "$first" != "error: nesting too deep" ]; then
      ok=false
    fi
    if ! $ok; then
      echo "fuzz: wembic-expand FAILED on $name (stack $stack): exit $rc, $errors error(s): ${first:0:200}"
      status=1
    fi
  done
done
echo "fuzz: wembic-expand on deep inputs done"
exit $status
