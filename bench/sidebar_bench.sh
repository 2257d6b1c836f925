#!/usr/bin/env bash
# Runs the sidebar's stall benchmark, which needs a display, under a virtual
# one. Usage: bench/sidebar_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/sidebar_bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/tests/support/run-under-display" "$build/tessarin_bench" --benchmark_filter=sidebar_big_folder_stall
