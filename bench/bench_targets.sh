#!/usr/bin/env bash
# Every speed and size target in one run, each figure against its peer measured beside it (alternating rounds,
# medians): the media and tiny-file conversions and peak memory (bench_stream.sh), then each compression level
# on words, sources and numbers (bench_levels.sh).
# Usage: bench/bench_targets.sh [-b BUILD_DIR] [-q]
# -q: quick, a few minutes on two cores: 3 rounds of media, 1 of 70,000 tiny files, memory on 200 MiB, and one
#     round of each level on a quarter of the data. Without it: 5, 3, 500 MiB, and 3 rounds (best: 1) on all of it.
set -euo pipefail
here=$(dirname "$0")
build=$(cd "$here/.." && pwd)/build
quick=0
while getopts "b:q" opt; do
    case $opt in
    b) build=$OPTARG ;;
    q) quick=1 ;;
    *) sed -n '2,7p' "$0" >&2; exit 2 ;;
    esac
done
if [ "$quick" = 1 ]; then
    bash "$here/bench_stream.sh" -b "$build" -r 3 media
    bash "$here/bench_stream.sh" -b "$build" -r 1 tiny
    bash "$here/bench_stream.sh" -b "$build" -m 200 memory
    bash "$here/bench_levels.sh" -b "$build" -r 1 -q
else
    bash "$here/bench_stream.sh" -b "$build" -r 5 media
    bash "$here/bench_stream.sh" -b "$build" -r 3 tiny memory
    bash "$here/bench_levels.sh" -b "$build" -r 3 -l "fast normal"
    bash "$here/bench_levels.sh" -b "$build" -r 1 -l best
fi
