#!/usr/bin/env bash
# Builds the tools and dumps the bundled sample ZCF file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
./build/release/dump/zcfdump examples/sample.zcf
