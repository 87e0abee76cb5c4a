#!/usr/bin/env bash
# No input may crash the compiler: the shipped macro inside rustc on deep
# nesting of every form, 10^6-term chains and bodies, deep macro_rules!
# fragments on small rustc stacks (core built by the default compiler and by
# clang at -O0), and mutated handlers; each gives one clean diagnostic or
# compiles, never a crash or a panic.
set -euo pipefail
cd "$(dirname "$0")/../rustc"
python3 robustness.py
