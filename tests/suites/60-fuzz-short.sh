#!/usr/bin/env bash
# A short run of every libFuzzer target (fuzz/*_fuzz.cpp) under ASan+UBSan:
# FUZZ_SECONDS (default 30) each from the seeds in fuzz/corpus/<name>/ with
# the Rust dictionary, then each target once on deep-nesting and long-chain
# inputs far past the parser's depth limit, which must fail cleanly. The two
# expansion targets (expand, c_abi) share fuzz/corpus/expand/ and also start
# from every case of tests/support/compile_errors.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/suite-fuzz
seconds=${FUZZ_SECONDS:-30}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: SKIPPED: no clang++"
  exit 0
fi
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
    grep -E "ERROR|SUMMARY|parser_fuzz|lexer_fuzz|==[0-9]+==" "$work/$name.log" | head -20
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
exit $status
