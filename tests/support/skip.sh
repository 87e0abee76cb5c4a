# Sourced by the suites: how a suite says it could not check something.
#
# A suite that cannot run at all (no nightly rustc, no clang, ...) calls
# skip_suite: one line `skip: <reason>` and exit status 77. A suite that
# could run only some of its parts calls skip_part for each part left out
# (or runs a checker that may skip the same way through part) and ends with
# finish_suite, which exits 77 the same way when nothing failed.
# scripts/test counts such a suite as skipped (as failed under CI=true);
# status 77 without `skip:` as the last line is a failure.
SKIP_STATUS=77
skipped_parts=()

skip_suite() {
  echo "skip: $*"
  exit "$SKIP_STATUS"
}

skip_part() {
  echo "SKIPPED: $*"
  skipped_parts+=("$*")
}

# finish_suite [status]: a failure wins over a skip.
finish_suite() {
  local status=${1:-0}
  [ "$status" -eq 0 ] || exit "$status"
  if [ ${#skipped_parts[@]} -gt 0 ]; then
    skip_suite "$(joined "${skipped_parts[@]}")"
  fi
  exit 0
}

# part <command...>: runs one checker of the suite. A checker that skipped
# (status 77, its last line `skip: <reason>`) is a skipped part; any other
# non-zero status is returned as the checker's failure.
part() {
  local - log status=0 reason
  set -o pipefail # the checker's status, not tee's
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || status=$?
  reason=$(tail -n 1 "$log" | sed -n 's/^skip: //p')
  rm -f "$log"
  if [ "$status" -eq "$SKIP_STATUS" ] && [ -n "$reason" ]; then
    skipped_parts+=("$reason")
    return 0
  fi
  [ "$status" -ne "$SKIP_STATUS" ] || status=1
  return "$status"
}

# joined <items...>: the items on one line, between semicolons.
joined() {
  local line
  line=$(printf '; %s' "$@")
  echo "${line:2}"
}

# have_nightly: rustup's nightly toolchain answers.
have_nightly() {
  rustc +nightly --version >/dev/null 2>&1
}
