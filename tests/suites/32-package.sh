#!/usr/bin/env bash
# The crate as it is published: `cargo package`, the .crate unpacked on its
# own, a fresh user crate built against it and its `invoke` called; the
# package holds each file once, and the attribute's documentation reaches
# rustdoc with its example passing and lists the macro's messages; the tool
# preset needs no test library. Then the guides as a reader runs them: the
# README's demo and commands, and examples/README.md's, the five-minute guide
# in a fresh folder beside the checkout, each output compared.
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
(cd "$pkg" && CARGO_TARGET_DIR=$out/pkg-target RUSTDOCFLAGS="-D warnings" cargo doc "${offline[@]}" --no-deps --quiet)
grep -q 'The <code>memory</code> module' "$out/pkg-target/doc/wembic_sdk_macro/attr.invocation_handler.html" ||
  { echo "FAIL package: rustdoc has no documentation on invocation_handler"; exit 1; }
echo "package: ok (doc example passes, rustdoc documents the attribute)"
python3 tests/package/doc_messages.py "$root"

# The README's way to build wembic-expand needs neither GoogleTest nor Google
# Benchmark: the tool preset configures with both hidden from CMake.
cmake --preset tool -B "$out/tool" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$out/tool.log" 2>&1 || { echo "FAIL package: the tool preset needs a test library, log in $out/tool.log"; exit 1; }
echo "package: the tool preset configures without GoogleTest and Google Benchmark"

# The replay itself: each case's heading says whether it must pass.
grep '^## ' tests/package/guide_cases.md | sed 's/^## //' | while IFS= read -r heading; do
  rm -rf "$out/cases" && mkdir -p "$out/cases"
  if python3 tests/package/guide.py tests/package/guide_cases.md "$heading" --dir "$out/cases" >"$out/cases.log" 2>&1; then
    result=pass
  else
    result=fail
  fi
  [ "$result" = "${heading%%:*}" ] || { echo "FAIL package: guide replay of \"$heading\" gave $result"; cat "$out/cases.log"; exit 1; }
done
echo "package: the guide replay passes and fails its cases"

python3 tests/package/guide.py README.md wembic_sdk_macro --dir "$root"
python3 tests/package/guide.py README.md "Seeing the expansion" --dir "$root"
python3 tests/package/guide.py examples/README.md "Build and run" --dir "$root"
# A new crate beside a fresh checkout (this tree's files, no build folder),
# as the guide has it, outside this tree so that no cargo or CMake setting of
# ours applies.
reader=$(mktemp -d)
trap 'rm -rf "$reader"' EXIT
mkdir "$reader/wembic_sdk_macro"
git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$reader/wembic_sdk_macro"
python3 tests/package/guide.py examples/README.md "Five minutes: your own module" --dir "$reader" \
  --as "/path/to=$reader"
