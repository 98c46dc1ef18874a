#!/usr/bin/env bash
# A host program built against an installed copy of the library, as a developer outside
# this tree builds one: the library is installed into a fresh prefix, examples/client_demo.c
# is built from there once through pkg-config and once through a small CMake project with
# find_package(Kestrion), and both builds run against the emulated device. Then the
# README's first host program (examples/first_host.c) is built through pkg-config and run
# the way the README starts it, against the emulated device's sample recorder.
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
# shellcheck disable=SC2046
"$CC" -std=c99 -Wall -Wextra -pedantic -Werror "$ROOT/examples/first_host.c" -o "$WORK/first_host" \
  $(pkg-config --cflags --libs kestrion) -Wl,-rpath,"$(pkg-config --variable=libdir kestrion)"
check_loads_prefix "$WORK/first_host"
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
echo "== run first_host against the emulated device's sample recorder"
mkdir -p "$WORK/first"
"$BUILD_DIR/kestrion-emulator" --user admin:secret --media --sample-device --no-stdin --max-lifetime 120 \
  --parent-pid $$ --log "$WORK/first/device.log" >"$WORK/first/device.out" 2>"$WORK/first/device.err" &
DEVICE=$!
PORTS=""
for _ in $(seq 1 100); do
  PORTS=$(grep -m1 '^PORTS ' "$WORK/first/device.out" 2>/dev/null || true)
  [ -n "$PORTS" ] && break
  sleep 0.1
done
[ -n "$PORTS" ] || { cat "$WORK/first/device.err"; kill "$DEVICE" 2>/dev/null; fail "the emulated device did not start"; }
CMD_PORT=$(echo "$PORTS" | sed -n 's/.*cmd=\([0-9]*\).*/\1/p')
CONTROL_PORT=$(echo "$PORTS" | sed -n 's/.*control=\([0-9]*\).*/\1/p')
# Once the program has subscribed to events (request 68), the device sends one, as a person
# would type it on the device's standard input.
(
  for _ in $(seq 1 600); do
    grep -q '^EVENTMASK ' "$WORK/first/device.log" 2>/dev/null && break
    sleep 0.05
  done
  exec 3<>"/dev/tcp/127.0.0.1/$CONTROL_PORT" && echo "event notice type=1 p1=7 p2=8 p3=9" >&3 &&
    timeout 2 head -n 1 <&3 >/dev/null
) &
EVENTER=$!
STATUS=0
( cd "$WORK/first" && "$WORK/first_host" "$CMD_PORT" admin secret 20 ) >"$WORK/first/run.log" 2>&1 || STATUS=$?
wait "$EVENTER" 2>/dev/null || true
kill "$DEVICE" 2>/dev/null || true
wait "$DEVICE" 2>/dev/null || true
cat "$WORK/first/run.log"
[ "$STATUS" -eq 0 ] || fail "first_host failed against the emulated device (status $STATUS)"
# The lines the README shows.
for line in 'NVR-S8, serial S8-2026-0001, software 4.2.0, 8 video inputs' '48 recordings, then end code 5' \
            'first: type 1, 20260105000000..20260105000007, 1000 bytes' '1048576 bytes into first_host.bin, then the end of the file' \
            '192.168.1.1 and 192.168.1.2' '192.168.1.53 and 192.168.1.2' 'type 1, parameters 7 8 9' \
            '== first host finished: 0 failures'; do
  grep -qF -- "$line" "$WORK/first/run.log" || fail "first_host did not print \"$line\""
done
[ "$(wc -c <"$WORK/first/first_host.bin")" -eq 1048576 ] || fail "first_host.bin is not the device's 1 MiB file"
echo "== consumer builds passed"
