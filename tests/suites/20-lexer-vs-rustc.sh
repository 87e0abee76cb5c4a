#!/usr/bin/env bash
# The C++ lexer against rustc: the tokens `wembic-expand --lex` prints must
# equal what rustc hands a proc macro for a table of tricky sources and for
# every file of syn's source tree (real code, when Debian's copy is there);
# and the lexer's Unicode tables equal what the compiler they name answers
# when asked about every code point (scripts/unicode-tables).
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

named=$(sed -n 's|^// .* as \(rustc [0-9.]*\) .*|\1|p' host/unicode_xid_tables.h | head -n 1)
stable=$(rustc +stable --version | cut -d' ' -f1-2)
if [ "$named" != "$stable" ]; then
  echo "unicode tables: SKIPPED: they name $named, the stable toolchain is $stable"
elif scripts/unicode-tables/generate | diff -u host/unicode_xid_tables.h - >"$build/unicode-tables.diff"; then
  echo "unicode tables: host/unicode_xid_tables.h is what $named answers"
else
  echo "FAIL unicode tables: host/unicode_xid_tables.h differs from what $named answers:"
  head -n 20 "$build/unicode-tables.diff"
  exit 1
fi
