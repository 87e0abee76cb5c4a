#!/usr/bin/env bash
# The C++ lexer against rustc: the tokens `wembic-expand --lex` prints must
# equal what rustc hands a proc macro for a table of tricky sources and for
# every file of syn's source tree (real code, when Debian's copy is there).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=$root/build/suite-lexer
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEMBIC_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target wembic-expand >/dev/null
CARGO_TARGET_DIR=$root/build/token_dump cargo build --offline --quiet \
  --manifest-path tests/fixtures/token_dump/Cargo.toml
python3 tests/rustc/lexer_vs_rustc.py "$build/wembic-expand" "$root/build/token_dump/debug/libtoken_dump.so" \
  "$build/vs-rustc" --corpus /usr/share/cargo/registry/syn-1.0.107/src
