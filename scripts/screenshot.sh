#!/usr/bin/env bash
# Saves a PNG of the real main window, drawn by the X11 platform under a virtual display (xvfb-run).
#   scripts/screenshot.sh [output.png]     default: build/screenshot.png (kept out of the repository)
# The window starts with a settings store of its own in a temporary home folder, so the user's own settings
# are neither read nor changed; the store is seeded with a plain output folder so that pictures do not
# depend on the temporary folder's name.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${FQ_BUILD_DIR:-$root/build}"
program="$build/bin/ferrowick-quandel"
out=$(realpath -m "${1:-$build/screenshot.png}")

for tool in xvfb-run xauth; do
    command -v "$tool" >/dev/null || { echo "Missing $tool: apt-get install xvfb xauth" >&2; exit 1; }
done
[ -x "$program" ] || { echo "Build the program first: cmake --build $build --target ferrowick-quandel" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/Desktop" "$home/.config"
printf '[Ferrowick%%20Quandel]\nOutput%%20Directory=/home/user/Desktop/\n' >"$home/.config/Brakvel.conf"

env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=xcb FQ_SCREENSHOT="$out" \
    timeout 60 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$program"
echo "Saved $out"
