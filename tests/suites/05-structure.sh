#!/usr/bin/env bash
# The tree's own rules, checked before anything is built: every #include
# follows the links between CMake's targets (tests/structure/layers.py, from
# a configure), and the C++ and Rust sources are formatted as committed
# (.clang-format; the stable toolchain's rustfmt with its defaults, as
# the boundary suite builds with that toolchain too).
set -euo pipefail
cd "$(dirname "$0")/../.."

python3 tests/structure/layers.py

# Every C++ and Rust source, committed or new; Rust files that are test data
# (fuzz inputs, expected wembic-expand output) are not sources.
sources() { git ls-files --cached --others --exclude-standard "$@"; }
sources '*.cpp' '*.h' | xargs clang-format --dry-run --Werror --style=file
echo "clang-format: $(sources '*.cpp' '*.h' | wc -l) files"
rust=$(sources '*.rs' | grep -v -e '^fuzz/corpus/' -e '^tests/tools/')
# shellcheck disable=SC2086
rustfmt +stable --edition 2021 --check $rust
echo "rustfmt: $(echo "$rust" | wc -l) files"
