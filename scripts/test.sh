#!/bin/sh
# Builds lurvik with its test suite (Release) and runs every test with ctest.
#   sh scripts/test.sh [CTEST ARGS...]
# Environment: LURVIK_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-sanitize/); LURVIK_TSAN=1 builds with ThreadSanitizer (in build-tsan/); LURVIK_BUILD_DIR names another build folder; LURVIK_GOLDEN_LEVELS (e.g.
# "0;1;2") chooses the golden levels a plain run checks; JOBS sets the parallelism.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tsan=OFF
case "${LURVIK_SANITIZE:-0}" in
    1 | ON | on | yes | true) sanitize=ON default_build=$root/build-sanitize ;;
    *) sanitize=OFF default_build=$root/build-tests ;;
esac
case "${LURVIK_TSAN:-0}" in
    1 | ON | on | yes | true) tsan=ON sanitize=OFF default_build=$root/build-tsan ;;
esac
build=${LURVIK_BUILD_DIR:-$default_build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# GoogleTest comes from Debian's libgtest-dev.
if ! [ -f /usr/include/gtest/gtest.h ]; then
    if [ "$(id -u)" = 0 ]; then
        echo "Installing GoogleTest (libgtest-dev)..."
        DEBIAN_FRONTEND=noninteractive apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q libgtest-dev
    else
        echo "GoogleTest is not installed. Install it with:" >&2
        echo "    sudo apt-get install -y libgtest-dev" >&2
        exit 1
    fi
fi

golden=""
[ -n "${LURVIK_GOLDEN_LEVELS:-}" ] && golden="-DLURVIK_GOLDEN_LEVELS=$LURVIK_GOLDEN_LEVELS"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLURVIK_TESTS=ON -DLURVIK_SANITIZE=$sanitize -DLURVIK_TSAN=$tsan $golden
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
