#!/bin/sh
# Installs a build into a fresh prefix and uses it the way a user would:
#   sh tests/install_test.sh BUILD_DIR SOURCE_DIR
# - the installed files are where they belong, the shared library exports every function of the
#   C header and nothing but the library's own names, and no installed CMake or pkg-config file
#   names the prefix, the build or the checkout;
# - tests/install_consumer is configured with find_package(lurvik) and run: its C++ program against
#   lurvik::lurvik (which must load the installed library), examples/memory_roundtrip.c against
#   lurvik::static (which must not need it);
# - the prefix is moved elsewhere and the consumer is built and run again from there;
# - pkg-config gives paths inside the moved prefix, and the C example built with its flags runs
#   against the shared and the static library;
# - the man page renders without warnings (skipped when man is absent).
# Environment: CC and CXX choose the compilers; LURVIK_CONSUMER_FLAGS is added to every compile
# and link (the sanitizer flags, when the library was built with them).
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=${CC:-cc}
flags=${LURVIK_CONSUMER_FLAGS:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/lurvik-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "install test: FAILED: $*" >&2
    exit 1
}

# The folder under PREFIX that holds FILE (a path relative to that folder may have subfolders).
folder_of() {
    found=$(find "$1" -path "*/$2" | head -n 1)
    [ -n "$found" ] || fail "no $2 under $1"
    dirname "$found"
}

prefix=$work/first
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# ---- The installed files.
[ -x "$prefix/bin/lurvik" ] || fail "no bin/lurvik"
libdir=$(folder_of "$prefix" liblurvik.so.1)
for f in liblurvik.a liblurvik.so cmake/lurvik/lurvikConfig.cmake cmake/lurvik/lurvikConfigVersion.cmake \
    cmake/lurvik/lurvikTargets.cmake pkgconfig/lurvik.pc; do
    [ -e "$libdir/$f" ] || fail "no $f in $libdir"
done
[ -f "$prefix/include/lurvik/lurvik.h" ] && [ -f "$prefix/include/lurvik/lurvik.hpp" ] || fail "public headers missing"
readelf -d "$libdir/liblurvik.so" | grep -q 'SONAME.*\[liblurvik\.so\.1\]' || fail "soname is not liblurvik.so.1"
"$prefix/bin/lurvik" -x name </dev/null >/dev/null 2>&1 && status=0 || status=$?
[ "$status" -eq 2 ] || fail "installed program: an invalid option gave status $status, not 2"

# Relocatable: nothing installed for CMake or pkg-config holds an absolute path of this run.
if grep -rlF -e "$prefix" -e "$build" -e "$source" "$libdir/cmake" "$libdir/pkgconfig"; then
    fail "the files above name the prefix, the build or the checkout"
fi

# Exports: every function the C header marks, and only names of the library's own (C functions
# lurvik_*, C++ names in namespace lurvik). Weak definitions of standard templates are allowed.
nm -D --defined-only "$libdir/liblurvik.so" | awk '$2 ~ /^[TDBR]$/ { print $3 }' | sort >"$work/exported"
grep 'LURVIK_EXPORT' "$source/include/lurvik/lurvik.h" | grep -o 'lurvik_[a-z_]*(' | tr -d '(' | sort -u >"$work/declared"
[ -s "$work/declared" ] || fail "no exported functions found in lurvik.h"
missing=$(comm -23 "$work/declared" "$work/exported")
[ -z "$missing" ] || fail "declared in lurvik.h but not exported: $missing"
stray=$(grep -v -E '^(lurvik_|_ZNK?6lurvik|_ZT[VIS]N6lurvik)' "$work/exported" || true)
[ -z "$stray" ] || fail "the shared library exports internal names: $(echo "$stray" | head -n 10 | tr '\n' ' ')"
grep -q '^_ZN6lurvik13ArchiveWriter' "$work/exported" || fail "the C++ classes are not exported"

# ---- find_package(lurvik), before and after the prefix moves.
consume() { # PREFIX BUILD_SUBDIR
    cmake -S "$source/tests/install_consumer" -B "$work/$2" -DCMAKE_PREFIX_PATH="$1" -DCMAKE_BUILD_TYPE=Release \
        -DLURVIK_C_EXAMPLE="$source/examples/memory_roundtrip.c" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        >"$work/$2.log" 2>&1 || { cat "$work/$2.log"; fail "configuring the consumer against $1"; }
    grep -q "^lurvik_DIR:PATH=$1/" "$work/$2/CMakeCache.txt" || fail "find_package found another lurvik: $(grep '^lurvik_DIR' "$work/$2/CMakeCache.txt")"
    cmake --build "$work/$2" >>"$work/$2.log" 2>&1 || { cat "$work/$2.log"; fail "building the consumer against $1"; }
    "$work/$2/consumer" >"$work/$2.out" || { cat "$work/$2.out"; fail "consumer against $1"; }
    loaded=$(sed -n 's/^library: //p' "$work/$2.out")
    case "$(realpath "$loaded")" in
        "$(realpath "$1")"/*) ;;
        *) fail "the consumer loaded $loaded, not the library under $1" ;;
    esac
    "$work/$2/c_example_static" >"$work/$2.c.out" || { cat "$work/$2.c.out"; fail "C example on lurvik::static from $1"; }
    if readelf -d "$work/$2/c_example_static" | grep -q 'NEEDED.*liblurvik'; then
        fail "the program linked to lurvik::static needs the shared library"
    fi
}
consume "$prefix" consumer-first
echo "find_package: consumer and C example on lurvik::static run from $prefix"

moved=$work/moved/elsewhere
mkdir -p "$work/moved"
mv "$prefix" "$moved"
consume "$moved" consumer-moved
echo "find_package: the same after moving the prefix to $moved"

# ---- pkg-config, from the moved prefix.
if command -v pkg-config >/dev/null 2>&1; then
    libdir=$(folder_of "$moved" liblurvik.so.1)
    export PKG_CONFIG_PATH="$libdir/pkgconfig"
    pc_flags=$(pkg-config --cflags --libs lurvik) || fail "pkg-config --cflags --libs lurvik"
    [ "$(pkg-config --modversion lurvik)" = 1.0.0 ] || fail "pkg-config version"
    for word in $pc_flags $(pkg-config --static --libs lurvik); do
        case "$word" in
            -I* | -L*)
                path=$(realpath -m "${word#-?}")
                case "$path" in
                    "$(realpath "$moved")"/*) ;;
                    *) fail "pkg-config gives $word, outside $moved" ;;
                esac
                ;;
        esac
    done
    case " $pc_flags " in *" -llurvik "*) ;; *) fail "no -llurvik in: $pc_flags" ;; esac
    # shellcheck disable=SC2046  # the flags are words
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags "$source/examples/memory_roundtrip.c" \
        $(pkg-config --cflags lurvik) $(pkg-config --libs lurvik) -Wl,-rpath,"$libdir" -o "$work/pc_shared" ||
        fail "compiling the C example with pkg-config's flags"
    "$work/pc_shared" >"$work/pc_shared.out" || { cat "$work/pc_shared.out"; fail "C example linked with pkg-config's flags"; }
    readelf -d "$work/pc_shared" | grep -q 'NEEDED.*liblurvik\.so\.1' || fail "the pkg-config build does not load liblurvik.so.1"
    # A static link with the C compiler: Libs.private must bring the C++ runtime.
    static_libs=$(pkg-config --static --libs lurvik | sed 's/-llurvik/-l:liblurvik.a/')
    # shellcheck disable=SC2046,SC2086
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags "$source/examples/memory_roundtrip.c" \
        $(pkg-config --cflags lurvik) $static_libs -o "$work/pc_static" ||
        fail "linking the C example statically with pkg-config --static"
    "$work/pc_static" >"$work/pc_static.out" || { cat "$work/pc_static.out"; fail "C example linked statically"; }
    echo "pkg-config: paths inside the moved prefix; the C example runs linked shared and static"
else
    echo "pkg-config is not installed: its part is skipped"
fi

# ---- The man page.
if command -v man >/dev/null 2>&1; then
    page=$(find "$moved" -path '*/man1/lurvik.1' | head -n 1)
    [ -n "$page" ] || fail "no man1/lurvik.1 installed"
    MANWIDTH=80 man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err" || fail "man -l $page"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man reports warnings"; }
    grep -q 'EXIT STATUS' "$work/man.out" || fail "the man page has no EXIT STATUS"
    echo "man: the installed page renders without warnings"
else
    echo "man is not installed: the man page check is skipped"
fi
echo "install test: passed"
