#!/usr/bin/env bash
# Installs what is missing, builds Vocarra and starts it.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
scripts/bootstrap.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target vocarra -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"
exec build/dev/app/vocarra "$@"
