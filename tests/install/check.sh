#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build into a staging root, as a package build would, and checks what the desktop
# reads from it: the desktop entry (desktop-file-validate, with no complaint at all) and the
# AppStream metainfo (appstreamcli, strict and without network, also across the installed tree,
# which finds a launchable without its desktop entry), that Exec and Icon resolve there, and that
# the window module sits beside the executable.
# Usage: check.sh BUILD_DIR STAGE_DIR
set -euo pipefail
build=$1 stage=$2
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool not found: run scripts/install-deps" >&2; exit 1; }
done

rm -rf "$stage"
DESTDIR="$stage" "${CMAKE:-cmake}" --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
desktop=$usr/share/applications/com.reelkeeper.app.desktop
metainfo=$usr/share/metainfo/com.reelkeeper.app.metainfo.xml

complaints=$(desktop-file-validate "$desktop" 2>&1) || { echo "$complaints" >&2; exit 1; }
[[ -z $complaints ]] || { echo "desktop-file-validate: $complaints" >&2; exit 1; }
appstreamcli validate --no-net --strict --explain "$metainfo"
appstreamcli validate-tree --no-net --strict --explain "$usr"

# The entry speaks Chinese as the page does.
for key in Name Comment; do
  grep -q "^$key\[zh_CN\]=." "$desktop" || { echo "$desktop lacks $key[zh_CN]" >&2; exit 1; }
done
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -x $usr/bin/$exec_name ]] || { echo "Exec=$exec_name is not installed in bin" >&2; exit 1; }
# The executable opens its window from the module beside it (the directory of /proc/self/exe).
app_dir=$(dirname "$(readlink -f "$usr/bin/$exec_name")")
[[ -f $app_dir/reelkeeper-window.so ]] ||
  { echo "the window module is not installed beside $app_dir/$exec_name" >&2; exit 1; }
[[ -f $usr/share/icons/hicolor/scalable/apps/$icon.svg ]] ||
  { echo "Icon=$icon is not installed in hicolor" >&2; exit 1; }
rm -rf "$stage"
echo "installed desktop entry and metainfo are valid"
