#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tavrin. Arguments are passed to the program,
# for example: ./run.sh ask "what's next"
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
exec ./build/tavrin "$@"
