#!/bin/sh
# Spell checking 1 MB of English against `hunspell -l -d en_US` on the same
# text (the GPL repeated, every 50th word with two letters swapped), and
# suggestions against `hunspell -a`: prints the ratios. Run by `make bench`
# with the release build folder.
set -eu
build=${1:-build-release}
command -v hunspell >/dev/null || { echo "spelling_compare: hunspell is not installed (scripts/install-deps --bench)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/text.txt" <<'PY'
import sys
unit = open('/usr/share/common-licenses/GPL-3').read()
out, n = [], 0
size = 0
while size < 1 << 20:
    for line in unit.split('\n'):
        words = []
        for w in line.split(' '):
            n += 1
            if n % 50 == 0 and len(w) > 3:
                w = w[0] + w[2] + w[1] + w[3:]
            words.append(w)
        l = ' '.join(words) + '\n'
        out.append(l)
        size += len(l)
open(sys.argv[1], 'w').write(''.join(out))
PY
start=$(date +%s%N)
hunspell -l -d /usr/share/hunspell/en_US "$work/text.txt" >/dev/null
end=$(date +%s%N)
hunspell_ms=$(( (end - start) / 1000000 ))
ours_ms=$("./$build/tessarin_bench" --benchmark_filter='BM_SpellWordsAndCheck' --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(round(b["real_time"]))')
echo "spelling 1 MB: tessarin ${ours_ms} ms, hunspell -l ${hunspell_ms} ms (ratio $(python3 -c "print(round($ours_ms/max($hunspell_ms,1),2))"))"
for word in teh wrold recieve definately accomodation misunderstnding internationalizaton; do
    start=$(date +%s%N)
    echo "$word" | hunspell -a -d /usr/share/hunspell/en_US >/dev/null
    end=$(date +%s%N)
    echo "suggest ${word} (${#word} letters): hunspell -a $(( (end - start) / 1000000 )) ms (start-up included)"
done
"./$build/tessarin_bench" --benchmark_filter='BM_Suggest|BM_SpellCheck' 2>/dev/null | grep BM_ || true
