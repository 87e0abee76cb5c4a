#!/usr/bin/env bash
# The C++ style check, the unit tests under ASan and UBSan (the debug
# preset), then once more under valgrind from a plain build.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

# One committed style for all C++ sources.
clang-format --dry-run --Werror --style=file host/*.cpp host/*.h syntax/*.cpp syntax/*.h src/*.cpp src/*.h \
  tools/*.cpp tools/*.h tests/unit/*.cpp tests/unit/*.h fuzz/*.cpp fuzz/*.h bench/*.cpp
cmake -S . -B build/suite-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWEMBIC_SANITIZE=ON >/dev/null
cmake --build build/suite-debug -j "$jobs"
ctest --test-dir build/suite-debug -j "$jobs" --output-on-failure

cmake -S . -B build/suite-valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/suite-valgrind -j "$jobs" --target wembic_unit_tests
valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  build/suite-valgrind/wembic_unit_tests --gtest_brief=1 --gtest_filter='-*Deep*:*Million*'
