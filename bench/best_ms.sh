# Sourced by the benchmark scripts.

# Milliseconds of the fastest of three runs of a shell command line. Its
# output goes to a scratch file, not /dev/null: grep stops at the first
# match when it sees its output is /dev/null, even with -c.
best_ms() {
    local best="" start end ms out
    out=$(mktemp "${TMPDIR:-/tmp}/tessarin-best-ms-XXXXXX")
    for _ in 1 2 3; do
        start=$(date +%s%N)
        bash -c "$1" >"$out"
        end=$(date +%s%N)
        ms=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    rm -f "$out"
    echo "$best"
}
