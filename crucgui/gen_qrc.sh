#!/bin/sh
# Writes the resource lists of the module bundles from the files on disk:
# crucgui_common.qrc (Common) and crucgui_modules.qrc (the application's
# Style, Settings, Project and Panels modules). Run after adding a file.
set -e
cd "$(dirname "$0")"
write() {
    out=$1; shift
    {
        echo "<RCC>"
        echo "  <qresource prefix=\"/crucgui\">"
        find "$@" -type f \( -name '*.qml' -o -name 'qmldir' -o -name '*.js' -o -name '*.png' -o -name '*.svg' \) | LC_ALL=C sort |
            while IFS= read -r f; do echo "    <file>$f</file>"; done
        echo "  </qresource>"
        echo "</RCC>"
    } > "$out"
}
write crucgui_common.qrc Common
app="Apps/Sorbex Crucivel"
set --
for m in Style Settings Project Panels; do
    [ -d "$app/$m" ] && set -- "$@" "$app/$m"
done
write crucgui_modules.qrc "$@"
