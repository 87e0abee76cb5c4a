#!/usr/bin/env bash
# The shipped macro inside real rustc: every compile error at its
# line:column, generated entry points compiled and called, and handlers
# written through macro_rules! computing what the same body computes and
# taking fragments of every kind where the grammar takes them, and syntax at
# the grammar's edges (tests/rustc/syntax_forms.txt) doing what rustc's
# parser says of it, stable and gated.
set -euo pipefail
cd "$(dirname "$0")/../rustc"
source ../support/skip.sh
part python3 macro_errors.py
part python3 macro_runs.py
part python3 fragment_runs.py
part python3 fragment_positions.py
part python3 syntax_forms.py
finish_suite
