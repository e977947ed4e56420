#!/usr/bin/env bash
# Sources the bash completion of ferrowick-convert in a clean bash and asks it what a user would: the
# options for "--o", nothing but paths after "--", and the archives and folders of a folder.
#
#   scripts/check-completion.sh COMPLETION_FILE
set -euo pipefail

file=${1:?usage: $0 COMPLETION_FILE}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/sub"
touch "$tmp/a.rar" "$tmp/B.RAR" "$tmp/c.cbr" "$tmp/notes.txt"

# Prints the completions for the words, one per line, the last word being the one completed.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _ferrowick_convert
        printf "%s\n" "${COMPREPLY[@]}"' bash "$file" "$@" | sort
}

failures=0
expect() {
    local what=$1 expected=$2 actual=$3
    if [ "$actual" = "$expected" ]; then
        echo "ok: $what"
    else
        echo "FAIL: $what: expected [$expected], got [$actual]" >&2
        failures=$((failures + 1))
    fi
}

expect "--o completes to --output" "--output" "$(complete_words ferrowick-convert --o)"
expect "--t completes to --trash-sources" "--trash-sources" "$(complete_words ferrowick-convert -q --t)"
expect "--j completes to --jobs" "--jobs" "$(complete_words ferrowick-convert --j)"
expect "--jobs takes a number" "2" "$(complete_words ferrowick-convert --jobs 2)"
expect "after -- no options" "" "$(complete_words ferrowick-convert -- --o)"
expect "archives and folders" "$(printf '%s\n' "$tmp/B.RAR" "$tmp/a.rar" "$tmp/c.cbr" "$tmp/sub" | sort)" \
    "$(complete_words ferrowick-convert "$tmp/")"
expect "--output takes folders" "$tmp/sub" "$(complete_words ferrowick-convert --output "$tmp/")"
expect "--exc completes to --exclude" "--exclude" "$(complete_words ferrowick-convert --exc)"
expect "--exclude takes a pattern, not a path" "" "$(complete_words ferrowick-convert --exclude "$tmp/")"
expect "complete -p names the function" "complete -F _ferrowick_convert ferrowick-convert" \
    "$(bash --norc --noprofile -c 'source "$1" && complete -p ferrowick-convert' bash "$file")"

[ "$failures" -eq 0 ] || exit 1
