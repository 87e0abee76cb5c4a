#!/usr/bin/env bash
# wembic-expand: worked examples, token form, exit statuses, and diagnostics
# at the same line:column as rustc's.
set -euo pipefail
cd "$(dirname "$0")/../tools"
python3 expand_test.py
