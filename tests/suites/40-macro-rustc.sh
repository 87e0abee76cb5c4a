#!/usr/bin/env bash
# The shipped macro inside real rustc: every compile error at its
# line:column, and generated entry points compiled and called.
set -euo pipefail
cd "$(dirname "$0")/../rustc"
python3 macro_errors.py
python3 macro_runs.py
