#!/usr/bin/env bash
# Renders a manual page (plain or gzip-compressed) with groff's warnings on and fails on any warning, as
# `man --warnings` and lintian's manual page check do. Exits 77 (skipped) when groff is missing.
#
#   scripts/check-manual.sh PAGE
set -euo pipefail

page=${1:?usage: $0 PAGE}
if ! command -v groff >/dev/null; then
    echo "SKIP: groff is not installed (scripts/dev.sh test installs groff-base)"
    exit 77
fi
case "$page" in
*.gz) text=$(gzip -dc "$page") ;;
*) text=$(cat "$page") ;;
esac
[ -n "$text" ] || { echo "FAIL: $page is empty" >&2; exit 1; }
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z <<<"$text" 2>&1 || echo "groff failed")
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings" >&2
    echo "FAIL: $page renders with warnings" >&2
    exit 1
fi
echo "ok: $page renders without warnings"
