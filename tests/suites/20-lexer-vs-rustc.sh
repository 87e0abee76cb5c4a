#!/usr/bin/env bash
# The C++ lexer against rustc: the tokens `wembic-expand --lex` prints must
# equal what rustc hands a proc macro for a table of tricky sources and for
# every file of syn's source tree (real code, Debian's copy); and the
# lexer's Unicode tables equal what their generators make of the sources
# they name (scripts/unicode-tables): the identifier and escape classes as
# the compiler answers about every code point, the NFC data from Python's
# unicodedata. Without syn's sources, or with another rustc or Unicode
# version than the tables name, that part is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source tests/support/skip.sh
build=$root/build/suite-lexer
# The release build of the core that the corpus and wembic-expand suites use too.
core=$root/build/suite-release
mkdir -p "$build"
cmake -S . -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEMBIC_TESTS=OFF >/dev/null
cmake --build "$core" -j "$(nproc)" --target wembic-expand >/dev/null
CARGO_TARGET_DIR=$root/build/token_dump cargo build --offline --quiet \
  --manifest-path tests/fixtures/token_dump/Cargo.toml
# syn's source tree from Debian's librust-syn-dev, the newest one installed.
syn=$(ls -d /usr/share/cargo/registry/syn-[0-9]*/src 2>/dev/null | sort -V | tail -n 1 || true)
corpus=()
if [ -n "$syn" ]; then
  corpus=(--corpus "$syn")
else
  skip_part "the lexer on syn's sources: no /usr/share/cargo/registry/syn-*/src (apt-get install librust-syn-dev)"
fi
python3 tests/rustc/lexer_vs_rustc.py "$core/wembic-expand" "$root/build/token_dump/debug/libtoken_dump.so" \
  "$build/vs-rustc" "${corpus[@]}"

named=$(sed -n 's|^// .* as \(rustc [0-9.]*\) .*|\1|p' lexer/unicode_xid_tables.h | head -n 1)
stable=$(rustc +stable --version | cut -d' ' -f1-2)
if [ "$named" != "$stable" ]; then
  skip_part "unicode tables: they name $named, the stable toolchain is $stable"
elif scripts/unicode-tables/generate | diff -u lexer/unicode_xid_tables.h - >"$build/unicode-tables.diff"; then
  echo "unicode tables: lexer/unicode_xid_tables.h is what $named answers"
else
  echo "FAIL unicode tables: lexer/unicode_xid_tables.h differs from what $named answers:"
  head -n 20 "$build/unicode-tables.diff"
  exit 1
fi

named=$(sed -n 's|^// \([0-9.]*\) as Python.s unicodedata holds it.*|\1|p' lexer/unicode_nfc_tables.h | head -n 1)
ours=$(python3 -c 'import unicodedata; print(unicodedata.unidata_version)')
if [ "$named" != "$ours" ]; then
  skip_part "NFC tables: they name Unicode $named, python3's unicodedata is $ours"
elif python3 scripts/unicode-tables/nfc.py |
  clang-format --style=file --assume-filename=lexer/unicode_nfc_tables.h |
  diff -u lexer/unicode_nfc_tables.h - >"$build/unicode-nfc.diff"; then
  echo "unicode tables: lexer/unicode_nfc_tables.h is what Unicode $named gives"
else
  echo "FAIL unicode tables: lexer/unicode_nfc_tables.h differs from what Unicode $named gives:"
  head -n 20 "$build/unicode-nfc.diff"
  exit 1
fi
finish_suite
