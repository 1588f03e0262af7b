#!/usr/bin/env bash
# Builds the front end and the program: scripts/build.sh <build dir> [cmake options].
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"
shift
(cd web && npm ci --no-audit --no-fund --loglevel=error)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir"
