#!/bin/sh
# Checks that the unified diff is minimal on a real history: builds a git
# repository from the project's own sources, makes COMMITS commits of random
# edits (lines deleted, copied, moved, changed, blocks rewritten), and for
# every file every commit touched compares the numbers of deleted and
# inserted lines with those of `git diff --no-index --minimal`. Where
# several minimal diffs exist the hunks may differ; the counts may not.
# git's answer is not always minimal either: where the counts differ, the
# exact longest common subsequence decides, and the check fails only when
# ours is not the minimum.
#
#   bench/line_diff_check.sh [BUILD_DIR] [COMMITS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
commits=${2:-300}
case $build in /*) ;; *) build=$here/$build ;; esac
tool=${LINE_DIFF_COUNTS:-$build/tessarin_line_diff_counts}
[ -x "$tool" ] || { echo "no $tool: build it first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=check GIT_AUTHOR_EMAIL=check@localhost \
    GIT_COMMITTER_NAME=check GIT_COMMITTER_EMAIL=check@localhost

python3 - "$here" "$work/repo" "$commits" <<'PY'
import os, random, subprocess, sys
src, repo, commits = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(64)
os.makedirs(repo)
git = lambda *a: subprocess.run(["git", "-C", repo, *a], check=True, stdout=subprocess.DEVNULL)
git("init", "-q")
files = []
for folder in ("src/text", "src/editor/git", "src/ui/git", "src/editor/spelling", "src/base"):
    for name in sorted(os.listdir(os.path.join(src, folder))):
        if name.endswith((".cpp", ".h")):
            files.append(os.path.join(folder, name))
texts = {}
for f in files:
    with open(os.path.join(src, f), encoding="utf-8", errors="replace") as h:
        texts[f] = h.read().split("\n")[:-1] or ["empty"]
def write(f):
    path = os.path.join(repo, f)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as h:
        h.write("\n".join(texts[f]) + "\n")
for f in files: write(f)
git("add", "-A"); git("commit", "-qm", "start")
def edit(lines):
    n = len(lines)
    kind = rng.choice(["delete", "copy", "move", "change", "rewrite", "blank", "swap"])
    at = rng.randrange(n + 1)
    span = rng.randint(1, 40)
    if kind == "delete" and n > 1:
        del lines[at:at + span]
    elif kind == "copy":
        start = rng.randrange(n); lines[at:at] = lines[start:start + span]
    elif kind == "move" and n > 2:
        start = rng.randrange(n); block = lines[start:start + span]; del lines[start:start + span]
        at = rng.randrange(len(lines) + 1); lines[at:at] = block
    elif kind == "change":
        for i in range(at, min(at + span, n)):
            if rng.random() < 0.5: lines[i] = lines[i].replace("a", "e", 1) + " // edited"
    elif kind == "rewrite":
        for i in range(at, min(at + span * 5, n)):
            if rng.random() < 0.8: lines[i] = rng.choice(["}", "", "    return {};", "{", lines[rng.randrange(n)]])
    elif kind == "blank":
        lines[at:at] = [rng.choice(["", "}", "    }"]) for _ in range(span)]
    elif kind == "swap" and n > 2:
        a = rng.randrange(n); b = rng.randrange(n); lines[a], lines[b] = lines[b], lines[a]
    if not lines: lines.append("empty")
for c in range(commits):
    for f in rng.sample(files, rng.randint(1, 4)):
        for _ in range(rng.randint(1, 6)): edit(texts[f])
        write(f)
    git("commit", "-qam", "edit %d" % c)
PY

exact='
import sys
def lines(path):
    with open(path, "rb") as h:
        return h.read().split(b"\n")
for row in sys.stdin:
    old, new, d, i, gd, gi = row.rstrip("\n").split("\t")
    a, b = lines(old), lines(new)
    prev = [0] * (len(b) + 1)
    for x in reversed(a):
        cur = [0] * (len(b) + 1)
        for j in range(len(b) - 1, -1, -1):
            cur[j] = prev[j + 1] + 1 if x == b[j] else max(prev[j], cur[j + 1])
        prev = cur
    md, mi = len(a) - prev[0], len(b) - prev[0]
    verdict = "ours-minimal" if (int(d), int(i)) == (md, mi) else "OURS-NOT-MINIMAL"
    print(f"{sys.argv[1]} {verdict} ours -{d} +{i} git -{gd} +{gi} exact -{md} +{mi}")
'
cd "$work/repo"
compared=0
: > "$work/verdicts"
for commit in $(git rev-list --reverse HEAD | tail -n +2); do
    git diff --name-only "$commit~1" "$commit" > "$work/names"
    : > "$work/pairs"
    : > "$work/git_counts"
    i=0
    while read -r name; do
        i=$((i + 1))
        git show "$commit~1:$name" > "$work/old.$i" 2>/dev/null || : > "$work/old.$i"
        git show "$commit:$name" > "$work/new.$i" 2>/dev/null || : > "$work/new.$i"
        printf '%s\t%s\n' "$work/old.$i" "$work/new.$i" >> "$work/pairs"
        git diff --no-index --minimal --numstat "$work/old.$i" "$work/new.$i" |
            awk '{ print $2 "\t" $1 } END { if (NR == 0) print "0\t0" }' >> "$work/git_counts"
    done < "$work/names"
    "$tool" < "$work/pairs" > "$work/our_counts"
    compared=$((compared + i))
    if ! cmp -s "$work/our_counts" "$work/git_counts"; then
        # git's --minimal is not always minimal: where the counts differ, the
        # longest common subsequence, computed exactly, says which is.
        paste "$work/pairs" "$work/our_counts" "$work/git_counts" | awk -F'\t' '$3 != $5 || $4 != $6' |
            python3 -c "$exact" "$commit" >> "$work/verdicts"
    fi
done
cat "$work/verdicts" >&2
differ=$(wc -l < "$work/verdicts")
wrong=$(grep -c OURS-NOT-MINIMAL "$work/verdicts" || true)
echo "commits $commits, files compared $compared, counts differing from git $differ" \
    "(ours the exact minimum in $((differ - wrong)) of them), not minimal $wrong"
[ "$wrong" -eq 0 ]
