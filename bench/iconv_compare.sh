#!/usr/bin/env bash
# Decodes the same windows-1252 and Shift_JIS files with iconv and with the
# codec, and prints the codec's time as a ratio of iconv's.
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

# Mean time of the codec decoding the file, in milliseconds.
time_codec() {
    local id=$1 file=$2
    TESSARIN_CODEC_FILE="$file" TESSARIN_CODEC_ENCODING="$id" "$bench" \
        --benchmark_filter='^decode_file$' --benchmark_format=csv --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=true 2>/dev/null |
        awk -F, '$1 ~ /decode_file_min"?$/ || $1 ~ /decode_file_mean"?$/ { t = $3 } END { print t }'
}

compare() {
    local label=$1 iconv_name=$2 id=$3 sentence=$4
    local file="$work/$id.txt"
    make_file "$iconv_name" "$sentence" "$file"
    local theirs ours
    theirs=$(time_iconv "$iconv_name" "$file")
    ours=$(time_codec "$id" "$file")
    awk -v label="$label" -v ours="$ours" -v theirs="$theirs" -v mib="$size_mib" 'BEGIN {
        if (theirs < 1) theirs = 1
        printf "%-13s %d MiB: codec %.0f ms, iconv %d ms, ratio codec/iconv %.2f\n", label, mib, ours, theirs, ours / theirs
    }'
}

echo "Decoding to UTF-8 (the codec also checks the text round-trips; iconv includes reading the file)"
compare "windows-1252" WINDOWS-1252 windows-1252 \
    "Le café est très bon, la crème brûlée aussi. Où êtes-vous? À bientôt! « Naïve » façade, 3 € — fin."
compare "Shift_JIS" SHIFT_JIS shift_jis \
    "日本語のテキストです。これは文字コードの変換速度を測るための文章で、東京都の天気は晴れです。ABC 123"
