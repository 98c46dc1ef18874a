#!/usr/bin/env bash
# The demonstrations of the library, run against a build directory.
set -euo pipefail
BUILD_DIR=${1:?usage: demo.sh BUILD_DIR}
BUILD_DIR=$(readlink -f "$BUILD_DIR")

echo "== lattice demo: text to dot lattice through the shared library"
echo "   program: $BUILD_DIR/lattice_demo"
echo "   library: $(readlink -f "$BUILD_DIR/libkestrion.so.1")"
# The library logs its failures on standard output; keep them apart from the art.
"$BUILD_DIR/lattice_demo" | sed -e 's/^\[Velmarkit\]/    log: [Velmarkit]/' -e 's/^\[ZEP_/    log: [ZEP_/'
echo "== lattice demo finished"
