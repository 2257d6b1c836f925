#!/usr/bin/env bash
# Decodes the same windows-1252 and Shift_JIS files with the iconv program and
# with the codec, and prints the codec's time as a ratio of iconv's. The
# iconv program's time includes starting it and reading the file; the codec
# benchmark's decode_against_iconv lines compare with iconv(3) in the same
# process, on the same input, in the same run.
# Usage: bench/iconv_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/iconv_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "iconv_compare: no $bench" >&2; exit 1; }
command -v iconv >/dev/null || { echo "iconv_compare: iconv is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size_mib=32
runs=5

# Repeats a UTF-8 sentence up to $size_mib MiB and converts it to $1.
make_file() {
    local encoding=$1 sentence=$2 out=$3
    local seed="$work/seed.txt"
    : >"$seed"
    for _ in $(seq 64); do printf '%s\n' "$sentence" >>"$seed"; done
    while [ "$(stat -c %s "$seed")" -lt $((size_mib << 20)) ]; do
        cat "$seed" "$seed" >"$work/double.txt"
        mv "$work/double.txt" "$seed"
    done
    iconv -f UTF-8 -t "$encoding" "$seed" >"$out"
}

# Best wall time of $runs runs of iconv, in milliseconds.
time_iconv() {
    local encoding=$1 file=$2 best=""
    for _ in $(seq "$runs"); do
        local start end ms
        start=$(date +%s%N)
        iconv -f "$encoding" -t UTF-8 "$file" >/dev/null
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

# Median time of the codec decoding the file, in milliseconds.
time_codec() {
    local id=$1 file=$2
    TESSARIN_CODEC_FILE="$file" TESSARIN_CODEC_ENCODING="$id" "$bench" \
        --benchmark_filter='^decode_file$' --benchmark_format=csv --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=true 2>/dev/null |
        awk -F, '$1 ~ /decode_file_median"?$/ { t = $3 } END { print t }'
}

compare() {
    local label=$1 iconv_name=$2 id=$3 sentence=$4
    local file="$work/$id.txt"
    make_file "$iconv_name" "$sentence" "$file"
    local theirs ours
    theirs=$(time_iconv "$iconv_name" "$file")
    ours=$(time_codec "$id" "$file")
    awk -v label="$label" -v ours="$ours" -v theirs="$theirs" -v bytes="$(stat -c %s "$file")" 'BEGIN {
        if (theirs < 1) theirs = 1
        mib = bytes / 1048576
        printf "%-13s %.0f MiB: codec %.0f ms (%.0f MiB/s), iconv %d ms (%.0f MiB/s), ratio codec/iconv %.2f\n",
            label, mib, ours, mib * 1000 / ours, theirs, mib * 1000 / theirs, ours / theirs
    }'
}

echo "Decoding to UTF-8 (the codec also checks the text round-trips; iconv includes reading the file)"
compare "windows-1252" WINDOWS-1252 windows-1252 \
    "Le café est très bon, la crème brûlée aussi. Où êtes-vous? À bientôt! « Naïve » façade, 3 € — fin."
compare "Shift_JIS" SHIFT_JIS shift_jis \
    "日本語のテキストです。これは文字コードの変換速度を測るための文章で、東京都の天気は晴れです。ABC 123"
