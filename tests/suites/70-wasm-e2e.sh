#!/usr/bin/env bash
# The example modules end to end: built with the macro for wasm32 (Debian's
# rustc) and run under Node through examples/runtime/run.mjs, and natively
# through the native runner (stable toolchain).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build-examples --all
node --test --test-reporter=spec tests/wasm/
