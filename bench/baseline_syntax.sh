#!/bin/sh
# Writes the syntax/ sources of commit $1 to $2/baseline/syntax, moved into
# the namespace wembic::baseline_syntax, so parser_bench can time that
# parser beside today's in one run.
set -eu
commit=$1
out=$2/baseline/syntax
git cat-file -e "$commit^{commit}" 2>/dev/null || { echo "baseline commit $commit not in this clone" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
for f in $(git ls-tree --name-only "$commit" syntax/); do
  git show "$commit:$f" |
    sed -e 's/namespace wembic::syntax/namespace wembic::baseline_syntax/' \
      -e 's|#include "syntax/|#include "baseline/syntax/|' -e 's/\([^_a-z]\)syntax::/\1baseline_syntax::/g' \
      >"$out/$(basename "$f")"
done
