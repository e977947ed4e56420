#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it into a temporary root and checks what a
# user would get: the application folder, the links on PATH, the desktop entry, the icon, the metainfo, the
# converter's manual page and bash completion, and the dependencies. Exits 77 (skipped) when the Debian
# packaging tools are missing.
#
#   scripts/check-package.sh BUILD_DIR [--convert 0|1] [--samples 0|1]
#
# --convert 1 / --samples 1 say the build defines the converter / the example archives, so the package
# must hold them. Items found in BUILD_DIR/bin are required in the package either way.
set -euo pipefail

readonly skip=77
readonly appdir=usr/lib/ferrowick-quandel
readonly programs_all=(ferrowick-quandel ferrowick-convert)

usage() {
    echo "usage: $0 BUILD_DIR [--convert 0|1] [--samples 0|1]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
shift
want_convert=0
want_samples=0
while [ $# -gt 0 ]; do
    case "$1" in
    --convert) want_convert=${2:?}; shift 2 ;;
    --samples) want_samples=${2:?}; shift 2 ;;
    *) usage ;;
    esac
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/dev.sh test installs dpkg-dev, desktop-file-utils, appstream)"
        exit $skip
    fi
done
if [ ! -f "$build/CPackConfig.cmake" ]; then
    echo "FAIL: $build/CPackConfig.cmake is missing; configure the project first" >&2
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Package into a private folder so a package the user made in the build folder is left alone.
if ! (cd "$build" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/out") >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
fi
shopt -s nullglob
debs=("$tmp"/out/*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
    echo "FAIL: expected one .deb, cpack made ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}
ok "built $(basename "$deb")"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
app="$root/$appdir"

# --- control fields ---
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
[ "$package" = ferrowick-quandel ] || fail "package name is '$package'"
[ "$(basename "$deb")" = "${package}_${version}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
    fail "file name $(basename "$deb") is not the Debian default"
for dep in libqt6widgets6 libqt6core6 libqt6dbus6 qt6-qpa-plugins libqt6svg6 fonts-liberation2; do
    if grep -Eq "(^|, )$dep( |,|$)" <<<"$depends"; then ok "depends on $dep"; else fail "Depends lacks $dep: $depends"; fi
done

# --- nothing outside the agreed places ---
while IFS= read -r path; do
    case "$path" in
    ./usr/bin/ferrowick-quandel | ./usr/bin/ferrowick-convert) ;;
    ./"$appdir"/*) ;;
    ./usr/share/applications/ferrowick-quandel.desktop) ;;
    ./usr/share/icons/hicolor/*/apps/ferrowick-quandel.*) ;;
    ./usr/share/metainfo/*.metainfo.xml) ;;
    ./usr/share/doc/ferrowick-quandel/*) ;;
    ./usr/share/man/man1/ferrowick-convert.1.gz) ;;
    ./usr/share/bash-completion/completions/ferrowick-convert) ;;
    *) fail "unexpected file in the package: $path" ;;
    esac
done < <(cd "$root" && find . ! -type d | sort)

# --- the application folder ---
expected=(ferrowick-quandel)
if [ "$want_convert" = 1 ] || [ -e "$build/bin/ferrowick-convert" ]; then
    expected+=(ferrowick-convert)
fi
for program in "${expected[@]}"; do
    if [ -f "$app/$program" ] && [ ! -L "$app/$program" ] && [ -x "$app/$program" ]; then
        ok "$appdir/$program is an executable file"
    else
        fail "$appdir/$program is missing or not an executable file"
    fi
done
for program in "${programs_all[@]}"; do
    link="$root/usr/bin/$program"
    if [ -f "$app/$program" ]; then
        target=$(readlink "$link" || true)
        if [ -L "$link" ] && [ "${target#/}" = "$target" ] &&
            [ "$(realpath -e "$link" 2>/dev/null)" = "$(realpath "$app/$program")" ]; then
            ok "usr/bin/$program -> $target"
        else
            fail "usr/bin/$program is not a relative link to $appdir/$program (${target:-missing})"
        fi
    elif [ -e "$link" ] || [ -L "$link" ]; then
        fail "usr/bin/$program exists without $appdir/$program"
    fi
done

if [ -f "$app/7-Zip-License.txt" ] && cmp -s "$app/7-Zip-License.txt" "$build/bin/7-Zip-License.txt"; then
    ok "the archiver's licence text is beside the program"
else
    fail "$appdir/7-Zip-License.txt is missing or differs from the build's copy"
fi
[ -s "$root/usr/share/doc/ferrowick-quandel/copyright" ] && ok "copyright file" ||
    fail "usr/share/doc/ferrowick-quandel/copyright is missing"

# --- the converter's manual page and bash completion ---
if [ -f "$app/ferrowick-convert" ]; then
    manual="$root/usr/share/man/man1/ferrowick-convert.1.gz"
    if [ ! -f "$manual" ]; then
        fail "usr/share/man/man1/ferrowick-convert.1.gz is missing"
    elif ! bash "$here/check-manual.sh" "$manual" >"$tmp/manual.log" 2>&1; then
        cat "$tmp/manual.log" >&2
        fail "the manual page does not render without warnings"
    elif ! gzip -dc "$manual" | grep -q "^\.TH FERROWICK-CONVERT 1 .*${version%-*}"; then
        fail "the manual page does not name version ${version%-*}"
    else
        ok "manual page ferrowick-convert(1)"
    fi
    completion="$root/usr/share/bash-completion/completions/ferrowick-convert"
    if [ ! -f "$completion" ]; then
        fail "usr/share/bash-completion/completions/ferrowick-convert is missing"
    elif ! bash "$here/check-completion.sh" "$completion" >"$tmp/completion.log" 2>&1; then
        cat "$tmp/completion.log" >&2
        fail "the bash completion does not complete"
    else
        ok "bash completion"
    fi
fi

for pointer in HAND-M.CUR drag.ico; do
    if [ -e "$build/bin/$pointer" ]; then
        cmp -s "$build/bin/$pointer" "$app/$pointer" && ok "$pointer is beside the program" ||
            fail "$appdir/$pointer is missing or differs from the build's copy"
    fi
done

if [ "$want_samples" = 1 ] || [ -d "$build/bin/Samples" ]; then
    if [ ! -d "$build/bin/Samples" ]; then
        fail "the build defines the example archives but $build/bin/Samples was not made"
    elif [ -d "$app/Samples" ] && diff -r "$build/bin/Samples" "$app/Samples" >/dev/null &&
        [ -n "$(ls -A "$app/Samples")" ]; then
        ok "Samples holds the example archives"
    else
        fail "$appdir/Samples is missing, empty, or differs from the build's copy"
    fi
fi

# --- desktop entry and icon ---
desktop="$root/usr/share/applications/ferrowick-quandel.desktop"
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" && ok "desktop-file-validate" || fail "desktop-file-validate rejects the entry"
    bash "$(dirname "$0")/check-desktop-entry.sh" "$desktop" && ok "the entry passes files and declares archive types" ||
        fail "the entry does not pass files (%F) or misses archive types"
    exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -n "$exec_cmd" ] && [ -L "$root/usr/bin/$exec_cmd" ] && ok "Exec=$exec_cmd is on PATH" ||
        fail "Exec=$exec_cmd is not in usr/bin"
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && ok "Icon=$icon is in the hicolor theme" ||
        fail "Icon=$icon has no usr/share/icons/hicolor/scalable/apps/$icon.svg"
else
    fail "usr/share/applications/ferrowick-quandel.desktop is missing"
fi

# --- AppStream metainfo ---
shopt -s nullglob
metainfos=("$root"/usr/share/metainfo/*.metainfo.xml)
shopt -u nullglob
if [ ${#metainfos[@]} -eq 1 ]; then
    metainfo=${metainfos[0]}
    id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
    [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file name does not match its id $id"
    if appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1; then
        ok "appstreamcli validate"
    else
        cat "$tmp/appstream.log" >&2
        fail "appstreamcli rejects the metainfo"
    fi
    launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
    [ -f "$root/usr/share/applications/$launchable" ] && ok "launchable $launchable is installed" ||
        fail "launchable '$launchable' is not in usr/share/applications"
    while IFS= read -r binary; do
        [ -L "$root/usr/bin/$binary" ] || fail "metainfo provides binary $binary, which is not in usr/bin"
    done < <(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
    release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
    [ "$release" = "${version%-*}" ] && ok "metainfo's newest release is $release" ||
        fail "metainfo's newest release '$release' is not the package version ${version%-*}"
else
    fail "expected one file in usr/share/metainfo, found ${#metainfos[@]}"
fi

# --- the programs start from the unpacked tree, through their links ---
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" TEMP="$tmp/temp" TMPDIR="$tmp/temp"
mkdir -p "$HOME" "$TEMP"
if [ -L "$root/usr/bin/ferrowick-convert" ]; then
    if "$root/usr/bin/ferrowick-convert" --help >"$tmp/help.txt" 2>&1 && grep -q '^Usage:' "$tmp/help.txt"; then
        ok "ferrowick-convert --help"
    else
        cat "$tmp/help.txt" >&2
        fail "ferrowick-convert --help did not print its usage"
    fi
    if "$root/usr/bin/ferrowick-convert" --version >"$tmp/version.txt" 2>&1 &&
        grep -q " ${version%-*}\$" "$tmp/version.txt"; then
        ok "ferrowick-convert --version names ${version%-*}"
    else
        cat "$tmp/version.txt" >&2
        fail "ferrowick-convert --version does not name the package version ${version%-*}"
    fi
    if [ -d "$app/Samples" ]; then
        mkdir -p "$tmp/zips"
        if "$root/usr/bin/ferrowick-convert" --output "$tmp/zips" "$app/Samples" >"$tmp/convert.log" 2>&1 &&
            [ -n "$(find "$tmp/zips" -name '*.zip')" ]; then
            ok "the installed converter converts the installed examples"
        else
            cat "$tmp/convert.log" >&2
            fail "the installed converter did not convert the installed examples"
        fi
    fi
fi
# The window has no way to quit on its own: still running after a few seconds counts as started.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/ferrowick-quandel" >"$tmp/window.log" 2>&1 || status=$?
if [ "$status" -eq 124 ]; then
    ok "ferrowick-quandel starts"
else
    cat "$tmp/window.log" >&2
    fail "ferrowick-quandel ended at once with status $status"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb") passed every check"
