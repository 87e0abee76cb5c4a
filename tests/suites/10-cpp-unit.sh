#!/usr/bin/env bash
# The unit tests under ASan and UBSan (the debug preset), then once more
# under valgrind from a plain build. (The C++ style is checked in
# 05-structure.)
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

cmake -S . -B build/suite-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWEMBIC_SANITIZE=ON >/dev/null
cmake --build build/suite-debug -j "$jobs"
ctest --test-dir build/suite-debug -j "$jobs" --output-on-failure --no-tests=error

cmake -S . -B build/suite-valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/suite-valgrind -j "$jobs" --target wembic_unit_tests
valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  build/suite-valgrind/wembic_unit_tests --gtest_brief=1 --gtest_filter='-*Deep*:*Million*' |
  tee build/suite-valgrind/unit.log
# A filter that matched nothing passes too: count what ran.
grep -q '^\[  PASSED  \] [1-9][0-9]* test' build/suite-valgrind/unit.log ||
  { echo "FAIL unit: no test ran under valgrind"; exit 1; }
