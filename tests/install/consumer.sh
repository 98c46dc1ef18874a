#!/usr/bin/env bash
# A host program built against an installed copy of the library, as a developer outside
# this tree builds one: the library is installed into a fresh prefix, examples/client_demo.c
# is built from there once through pkg-config and once through a small CMake project with
# find_package(Kestrion), and both builds run against the emulated device.
#
#   tests/install/consumer.sh [BUILD_DIR]   (default build/release, made by ./run install)
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
BUILD_DIR=$(readlink -f "${1:-$ROOT/build/release}")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrion-consumer.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"
CC=${CC:-cc}

fail() { echo "consumer: $*" >&2; exit 1; }

echo "== install into $PREFIX"
"$ROOT/run" install "$PREFIX" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "install failed"; }

# Exactly what a consumer gets; nothing of the tests, the device, the benchmarks or fuzzing.
( cd "$PREFIX" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort ) >"$WORK/installed.txt"
{ ( cd "$ROOT/client/include" && ls kestrion*.h ) | sed 's|^|include/|'; cat <<'LIST'
bin/kestrion-console
lib/cmake/Kestrion/KestrionConfig.cmake
lib/cmake/Kestrion/KestrionConfigVersion.cmake
lib/cmake/Kestrion/KestrionTargets-release.cmake
lib/cmake/Kestrion/KestrionTargets.cmake
lib/libkestrion.so
lib/libkestrion.so.1
lib/libkestrion.so.1.0.0
lib/pkgconfig/kestrion.pc
LIST
} | sort >"$WORK/expected.txt"
diff -u "$WORK/expected.txt" "$WORK/installed.txt" || fail "the installed files differ from the list above"
[ "$(readlink "$PREFIX/lib/libkestrion.so")" = libkestrion.so.1 ] || fail "libkestrion.so does not point to libkestrion.so.1"
[ "$(readlink "$PREFIX/lib/libkestrion.so.1")" = libkestrion.so.1.0.0 ] || fail "libkestrion.so.1 does not point to libkestrion.so.1.0.0"

# The program must load the installed library, not the one in the build tree.
check_loads_prefix() { # program
  local lib
  lib=$(env -u LD_LIBRARY_PATH ldd "$1" | sed -n 's/^[[:space:]]*libkestrion\.so\.1 => \([^ ]*\).*/\1/p')
  [ "$(readlink -f "$lib")" = "$(readlink -f "$PREFIX/lib/libkestrion.so.1.0.0")" ] ||
    fail "$1 loads '$lib', not the installed library"
}

echo "== build through pkg-config"
export PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig"
pkg-config --exists --print-errors kestrion || fail "pkg-config does not find kestrion"
pkg-config --static --libs kestrion >/dev/null || fail "the private requirements of kestrion.pc do not resolve"
echo "   $CC -std=c99 client_demo.c $(pkg-config --cflags --libs kestrion)"
# shellcheck disable=SC2046
"$CC" -std=c99 -Wall -Wextra -pedantic -Werror "$ROOT/examples/client_demo.c" -o "$WORK/client_demo_pkgconfig" \
  $(pkg-config --cflags --libs kestrion) -Wl,-rpath,"$(pkg-config --variable=libdir kestrion)"
check_loads_prefix "$WORK/client_demo_pkgconfig"
unset PKG_CONFIG_PATH

echo "== build through find_package(Kestrion)"
mkdir -p "$WORK/project"
cat >"$WORK/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(kestrion_consumer C)
find_package(Kestrion 1.0 REQUIRED)
add_executable(client_demo "$ROOT/examples/client_demo.c")
target_link_libraries(client_demo PRIVATE Kestrion::kestrion)
CMAKE
cmake -S "$WORK/project" -B "$WORK/project/build" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_C_FLAGS="-std=c99 -Wall -Wextra -pedantic -Werror" >"$WORK/cmake.log" 2>&1 ||
  { cat "$WORK/cmake.log"; fail "the CMake project did not configure"; }
cmake --build "$WORK/project/build" >>"$WORK/cmake.log" 2>&1 || { cat "$WORK/cmake.log"; fail "the CMake project did not build"; }
check_loads_prefix "$WORK/project/build/client_demo"
# A major version the package does not offer is refused.
sed -i 's/find_package(Kestrion 1.0 REQUIRED)/find_package(Kestrion 2.0 REQUIRED)/' "$WORK/project/CMakeLists.txt"
if cmake -S "$WORK/project" -B "$WORK/project/build2" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null 2>&1; then
  fail "find_package(Kestrion 2.0) accepted version 1"
fi

for program in "$WORK/client_demo_pkgconfig" "$WORK/project/build/client_demo"; do
  echo "== run $(basename "$(dirname "$program")")/$(basename "$program") against the emulated device"
  "$ROOT/examples/demo.sh" "$BUILD_DIR" --client "$program" >"$WORK/run.log" 2>&1 ||
    { cat "$WORK/run.log"; fail "$program failed against the emulated device"; }
  grep -E '^== client demo finished' "$WORK/run.log"
done
echo "== consumer builds passed"
