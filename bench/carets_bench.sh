#!/usr/bin/env bash
# Editing at many carets in a real window under a virtual display: Select
# All Occurrences of "e" in 1 MiB of prose set beside `sed 's/e/&x/g'` on
# the same file, and typing a character, Return, BackSpace, a paste of one
# line per caret and one Undo at 2,000, 10,000 and 40,000 carets, each
# printed with the growth of its time per caret from one count to the next
# (near 1 when it grows linearly), against the goal of 1 s per edit at 40,000. Times run until the program is idle again. The window
# draws with GTK's cairo renderer: under Xvfb the GL one runs in software and
# would time the emulator, not us. The accessibility bridge is on, as on any
# desktop with a screen reader or GNOME's accessibility bus: every change of
# the text is told to it (CARETS_BENCH_A11Y=0 turns it off). The results go
# to a file: the bridge's registry writes to standard output.
# Usage: bench/carets_bench.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/carets_bench.sh BUILD_DIR}
program="$(cd "$build" && pwd)/tessarin_bench"
[ -x "$program" ] || { echo "carets_bench: no $program" >&2; exit 1; }
for tool in xvfb-run dbus-run-session sed python3; do
    command -v "$tool" >/dev/null || { echo "carets_bench: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-carets-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
prose="$work/prose.txt"

# 1 MiB of English-like prose in lines of about 70 characters, the same on every run.
python3 - "$prose" <<'PY'
import random, sys
random.seed(7)
words = ("the of and to in is was he for it with as his on be at by had are but from or have an they "
         "which one you were her all she there would their we him been has when who will more no if out "
         "so said what up its about into than them can only other new some could time these two may then "
         "do first any my now such like our over man me even most made after also did many before must "
         "through back years where much your way well down should because each just those people").split()
out, size = [], 0
while size < 1 << 20:
    line = " ".join(random.choice(words) for _ in range(12)).capitalize() + "."
    out.append(line)
    size += len(line) + 1
open(sys.argv[1], "w").write("\n".join(out)[: 1 << 20])
PY

source "$(dirname "${BASH_SOURCE[0]}")/best_ms.sh"
sed_ms=$(best_ms "LC_ALL=C.UTF-8 sed 's/e/&x/g' $(printf '%q' "$prose")")

home="$work/home"
mkdir -p "$home/config" "$home/cache" "$home/data"
bridge=()
[ "${CARETS_BENCH_A11Y:-1}" = 0 ] && bridge=(GTK_A11Y=none NO_AT_BRIDGE=1)
echo "carets_bench: accessibility bridge $([ ${#bridge[@]} -eq 0 ] && echo on || echo off)"
env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    "${bridge[@]}" GSETTINGS_BACKEND=memory GSK_RENDERER=cairo \
    TESSARIN_CARETS_BENCH_FILE="$prose" \
    xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- \
    "$program" --benchmark_filter='^(select_all_occurrences|edit_at_carets)/' \
    --benchmark_out="$work/ours.json" --benchmark_out_format=json \
    >"$work/ours.log" 2>&1 || { cat "$work/ours.log" >&2; exit 1; }

python3 - "$work/ours.json" "$sed_ms" <<'PY'
import json, sys
runs = {b["name"].split("/iterations")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
sed_ms = float(sys.argv[2])
def ms(run):
    return run["real_time"] if run.get("time_unit") == "ms" else run["real_time"] / 1e6
sel = runs.get("select_all_occurrences")
if sel and not sel.get("error_occurred"):
    print(f"Select All Occurrences of \"e\" in 1 MiB: {sel.get('carets', 0):.0f} carets, {ms(sel):.0f} ms; "
          f"sed 's/e/&x/g': {sed_ms:.0f} ms; ratio {ms(sel) / max(sed_ms, 1):.1f}")
counts = [2000, 10000, 40000]
print(f"{'edit':<12} " + " ".join(f"{f'{c:,} ms':>10}" for c in counts)
      + f" {'per caret 10k/2k':>17} {'40k/10k':>8}")
missed = []
for code, name in enumerate(["type", "Return", "BackSpace", "paste", "Undo"]):
    got = [runs.get(f"edit_at_carets/edit:{code}/carets:{c}") for c in counts]
    times = [ms(r) if r and not r.get("error_occurred") else None for r in got]
    cells = " ".join(f"{t:>10.0f}" if t is not None else f"{'-':>10}" for t in times)
    growth = [(b / a) / (m / n) if a and b else None
              for a, b, n, m in zip(times, times[1:], counts, counts[1:])]
    ratios = f"{growth[0]:>17.2f}" if growth[0] else f"{'-':>17}"
    ratios += f" {growth[1]:>8.2f}" if growth[1] else f" {'-':>8}"
    print(f"{name:<12} {cells} {ratios}")
    # The goal: 1 s per edit at 40,000 carets.
    if times[-1] is None or times[-1] > 1000:
        missed.append(name)
with open("/proc/loadavg") as load:
    print(f"load average at the end: {' '.join(load.read().split()[:3])}")
if missed:
    print(f"MISSED the goal of 1 s per edit at 40,000 carets (or no figure): {', '.join(missed)}")
    sys.exit(1)
PY
