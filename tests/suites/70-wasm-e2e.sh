#!/usr/bin/env bash
# The example modules end to end: built with the macro for wasm32 (Debian's
# rustc) and run under Node through examples/runtime/run.mjs, and natively
# through the native runner (stable toolchain).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/skip.sh
scripts/build-examples --all
mkdir -p build/wasm-e2e
node --test --test-reporter=spec tests/wasm/ | tee build/wasm-e2e/node.log
# node passes a run of no tests, and counts a skipped test as no failure.
count() { sed -n "s/^ℹ $1 //p" build/wasm-e2e/node.log | tail -n 1; }
[ "$(count pass)" -gt 0 ] 2>/dev/null || { echo "FAIL wasm e2e: no test passed"; exit 1; }
[ "$(count skipped)" = 0 ] && [ "$(count todo)" = 0 ] ||
  skip_part "$(count skipped) skipped and $(count todo) todo tests under tests/wasm/"
finish_suite
