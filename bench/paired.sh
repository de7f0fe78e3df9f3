# Shared by the bench/ scripts (sourced): runs commands in pairs and prints
# medians. Timings on a shared machine are noisy; the median of alternating
# runs is what the scripts report.

# measure FILE CMD...: runs CMD once (stdout and stderr discarded, a failure
# stops the script) and appends "wall user+sys peak-kB" to FILE. The peak
# comes from /usr/bin/time; the times from bash's clock, to the millisecond.
measure() {
    local file=$1; shift
    local t rss
    rss=$(mktemp)
    t=$( { TIMEFORMAT='%3R %3U %3S'; time /usr/bin/time -f %M -o "$rss" "$@" >/dev/null 2>&1; } 2>&1 ) \
        || { echo "failed: $*" >&2; rm -f "$rss"; exit 1; }
    set -- $t
    echo "$1 $(echo "$2 + $3" | bc) $(tail -1 "$rss")" >> "$file"
    rm -f "$rss"
}

# median COLUMN < FILE
median() {
    cut -d' ' -f"$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# peak FILE: the largest peak resident size of the runs, in kB.
peak() { cut -d' ' -f3 < "$1" | sort -n | tail -1; }

# ratio A B: A / B to three places.
ratio() { echo "scale=3; $1 / $2" | bc; }

# summary LABEL FILE: one line of medians and peak for the runs in FILE.
summary() {
    printf '  %-16s wall %7.3f s  cpu %7.3f s  peak %7d kB\n' "$1" "$(median 1 < "$2")" "$(median 2 < "$2")" "$(peak "$2")"
}
