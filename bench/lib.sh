# Shared by the benchmark scripts (sourced, not run).

# elapsed T0 T1: the seconds between two $EPOCHREALTIME readings.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# settle PATH...: untimed, before each timed run: removes what the run before left and syncs, so that no run
# pays for another's writes (its unsynced output or freed blocks would be flushed by the next one's sync).
settle() {
    rm -rf "$@"
    sync
}
