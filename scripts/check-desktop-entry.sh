#!/bin/bash
# Checks what a file manager needs from the desktop entry: it passes the chosen files (%F) and declares the
# archive types the program opens. Uses desktop-file-validate when it is installed.
# Usage: check-desktop-entry.sh FILE.desktop
set -u
entry=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

[ -f "$entry" ] || { echo "FAIL: $entry is missing"; exit 1; }
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
fi
exec_line=$(sed -n 's/^Exec=//p' "$entry")
case " $exec_line " in
    *" %F "*) ;;
    *) fail "Exec=$exec_line does not pass the chosen files (%F)" ;;
esac
mime=";$(sed -n 's/^MimeType=//p' "$entry")"
for type in application/vnd.rar application/x-rar application/vnd.comicbook-rar application/x-cbr \
    application/vnd.comicbook+zip application/x-cbz application/zip application/x-7z-compressed application/x-tar; do
    case "$mime" in
        *";$type;"*) ;;
        *) fail "MimeType does not declare $type" ;;
    esac
done
[ $status -eq 0 ] && echo "desktop entry: Exec passes files, MimeType declares the archive types"
exit $status
