#!/usr/bin/env bash
# Runs the project-switch benchmark, which needs a display, under a virtual
# one. Usage: bench/project_switch_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/project_switch_bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
exec "$here/tests/support/run-under-display" "$build/tessarin_bench" \
    --benchmark_filter=project_switch_vs_command_line_open
