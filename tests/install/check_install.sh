#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a desktop expects:
# programs, man pages, menu entry, icons, file type and AppStream description.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null

fail=0
need() { [ -e "$stage/usr/$1" ] || { echo "missing after install: $1"; fail=1; }; }
need bin/vexlogger
need bin/vexlog-convert
need share/man/man1/vexlog-convert.1
need share/man/man1/vexlog-record.1
need share/man/man1/vexlogger.1
need share/applications/org.vexlogger.VexLogger.desktop
need share/metainfo/org.vexlogger.VexLogger.metainfo.xml
need share/mime/packages/vexlogger.xml
need share/doc/vexlogger/copyright
need share/icons/hicolor/scalable/apps/vexlogger.svg
for s in 16 24 32 48 64 128 256; do need share/icons/hicolor/${s}x${s}/apps/vexlogger.png; done
[ $fail -eq 0 ] || exit 1
# The Python module, when it was built, imports from where it was installed.
if [ -d "$build/python/vexlog" ]; then
    site=$(ls -d "$stage"/usr/lib/python3*/dist-packages | head -n 1)
    (cd / && PYTHONPATH="$site" /usr/bin/python3 -c "import vexlog; assert vexlog.__file__.startswith('$site')")
fi

desktop-file-validate "$stage/usr/share/applications/org.vexlogger.VexLogger.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.vexlogger.VexLogger.metainfo.xml"
# Every installed tool's man page has its options.
for man in "$stage"/usr/share/man/man1/*.1; do
    grep -q '^\.SH OPTIONS' "$man" || { echo "$man has no OPTIONS section"; exit 1; }
done
# The file type database accepts the log type and matches a log by its content.
if command -v update-mime-database >/dev/null; then
    XDG_DATA_DIRS="$stage/usr/share" update-mime-database "$stage/usr/share/mime" 2>&1 | { ! grep .; }
    grep -q 'application/x-vexlogger-log' "$stage/usr/share/mime/magic"
fi
echo "install layout OK"
