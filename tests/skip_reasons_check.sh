#!/bin/sh
# ctest on a small project of its own, with this build's CTestCustom.cmake:
# after the summary, the reason of each test that skipped, in its own words
# (a GoogleTest case's GTEST_SKIP message, a script's "SKIP:" line before
# status 77), and nothing for the test that ran.
#
#   skip_reasons_check.sh CMAKE CTEST CTESTCUSTOM
set -eu
cmake=$1 ctest=$2 custom=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cat >"$work/src/skips.cpp" <<'CPP'
#include <gtest/gtest.h>
TEST(Suite, Skips) { GTEST_SKIP() << "needs a thing: it is missing"; }
TEST(Suite, Runs) { EXPECT_EQ(1 + 1, 2); }
CPP
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips CXX)
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(skips skips.cpp)
target_link_libraries(skips PRIVATE GTest::gtest_main)
gtest_discover_tests(skips)
add_test(NAME script.skips COMMAND sh -c "echo starting; echo 'SKIP: no /dev/fuse on this machine'; exit 77")
set_tests_properties(script.skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
"$cmake" -S "$work/src" -B "$work/build" >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log"
    exit 1
}
"$cmake" --build "$work/build" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    exit 1
}
cp "$custom" "$work/build/CTestCustom.cmake"
(cd "$work/build" && "$ctest") >"$work/ctest.out" 2>&1 || true
cat "$work/ctest.out"

tab=$(printf '\t')
status=0
for want in "Why tests were skipped:" "${tab}Suite.Skips: needs a thing: it is missing" \
    "${tab}script.skips: no /dev/fuse on this machine"; do
    grep -qxF "$want" "$work/ctest.out" || {
        echo "FAIL: no line \"$want\""
        status=1
    }
done
if grep -q "^${tab}Suite.Runs" "$work/ctest.out"; then
    echo "FAIL: a reason for a test that ran"
    status=1
fi
exit "$status"
