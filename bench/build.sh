#!/usr/bin/env bash
# Builds the optimised tools and benchmark programs (the "bench" preset) quietly, showing the
# build's output only when it fails. Usage: bench/build.sh LOGFILE
set -euo pipefail
cd "$(dirname "$0")/.."
log=$1
{ cmake --preset bench >"$log" 2>&1 && cmake --build --preset bench >>"$log" 2>&1; } || {
  cat "$log"
  exit 1
}
