# Sourced by the suites that read the corpus: sets `crates` to the newest
# installed source folder of every crate tests/corpus/crates.txt names, from
# Debian's crate sources, and `absent` to the crates named but not there.
# Run from the repository root.
registry=/usr/share/cargo/registry
crates=()
absent=()
while read -r name _; do
  case "$name" in '' | '#'*) continue ;; esac
  dir=$(ls -d "$registry/$name"-[0-9]* 2>/dev/null | sort -V | tail -1 || true)
  if [ -n "$dir" ]; then crates+=("$dir"); else absent+=("$name"); fi
done < tests/corpus/crates.txt
