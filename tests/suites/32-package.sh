#!/usr/bin/env bash
# The crate as it is published: `cargo package`, the .crate unpacked on its
# own, a fresh user crate built against it and its `invoke` called; the
# package holds each file once, and the attribute's documentation reaches
# rustdoc with its example passing; the tool preset needs no test library.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=$root/build/package
offline=(--offline --config "$root/scripts/offline.toml")
rm -rf "$out"
mkdir -p "$out/unpacked" "$out/user/src"
unset WEMBIC_CXX_CACHE CARGO_BUILD_TARGET RUSTC

CARGO_TARGET_DIR=$out/target cargo package "${offline[@]}" --allow-dirty --no-verify --quiet
crate=$(ls "$out"/target/package/wembic_sdk_macro-*.crate)
tar -xzf "$crate" -C "$out/unpacked"
pkg=$(ls -d "$out"/unpacked/wembic_sdk_macro-*)

listed=$(tar -tzf "$crate" | sort)
if [ -n "$(uniq -d <<<"$listed")" ] || [ -n "$(find "$pkg" -type l)" ]; then
  echo "FAIL package: a file twice or a symlink in $crate"
  exit 1
fi
echo "package: $(wc -l <<<"$listed") files in $(basename "$crate")"

cp tests/package/main.rs "$out/user/src/main.rs"
cat >"$out/user/Cargo.toml" <<TOML
[package]
name = "package_user"
version = "0.1.0"
edition = "2021"

[workspace]

[dependencies]
wembic_sdk_macro = { path = "$pkg" }
TOML
(cd "$out/user" && cargo run "${offline[@]}" --quiet) | grep -qx 'Hello, package!' ||
  { echo "FAIL package: the user crate did not print the greeting"; exit 1; }
echo "package: user crate built against the unpacked package, invoke answered"

(cd "$pkg" && CARGO_TARGET_DIR=$out/pkg-target cargo test "${offline[@]}" --doc --quiet >"$out/doctest.log" 2>&1) ||
  { echo "FAIL package: the attribute's doc example, log in $out/doctest.log"; exit 1; }
(cd "$pkg" && CARGO_TARGET_DIR=$out/pkg-target cargo doc "${offline[@]}" --no-deps --quiet)
grep -q 'The <code>memory</code> module' "$out/pkg-target/doc/wembic_sdk_macro/attr.invocation_handler.html" ||
  { echo "FAIL package: rustdoc has no documentation on invocation_handler"; exit 1; }
echo "package: ok (doc example passes, rustdoc documents the attribute)"

# The README's way to build wembic-expand needs neither GoogleTest nor Google
# Benchmark: the tool preset configures with both hidden from CMake.
cmake --preset tool -B "$out/tool" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$out/tool.log" 2>&1 || { echo "FAIL package: the tool preset needs a test library, log in $out/tool.log"; exit 1; }
echo "package: the tool preset configures without GoogleTest and Google Benchmark"
