#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it (tests/install/
# package_test.py): dependencies, the layout unpacked into a scratch root, a speech model
# loaded through the packaged engines, and a start to the agreement window. Needs the rigs:
#   scripts/with-rigs.sh scripts/test-package.sh
# Not part of scripts/test.sh: on a fresh machine the runtime-dispatch engines and the
# Release build take longer than the test command can spare.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
args=("$ROOT/scripts/package.sh" "$ROOT/build/package")
# The test speech model of the dev build, when it is there.
model="$ROOT/build/dev/test-models/ggml-test-f16.bin"
[ -f "$model" ] && args+=("$model")
exec python3 "$ROOT/tests/install/package_test.py" "${args[@]}"
