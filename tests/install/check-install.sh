#!/usr/bin/env bash
# Installs the build into a scratch root, checks the layout and the desktop
# files, then builds the .deb with CPack, unpacks it and checks it the same way.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

check_layout() {
  local root=$1 what=$2
  local app=$root/usr/lib/quorlin
  for f in "$app/quorlin" "$app/quorlin.conf" "$app/pt.dll" "$app/tarot.dll" \
           "$root/usr/bin/quorlin" "$root/usr/bin/quorlin-glossary" \
           "$root/usr/share/applications/quorlin.desktop" \
           "$root/usr/share/metainfo/example.quorlin.Quorlin.metainfo.xml" \
           "$root/usr/share/icons/hicolor/scalable/apps/quorlin.svg" \
           "$root/usr/share/man/man1/quorlin-glossary.1"; do
    [[ -e $f ]] || fail "$what: missing ${f#"$root"}"
  done
  for s in 16 24 32 48 64 128 256; do
    [[ -e $root/usr/share/icons/hicolor/${s}x${s}/apps/quorlin.png ]] || fail "$what: missing ${s}x${s} icon"
  done
  compgen -G "$app/plugins/*.so" >/dev/null || fail "$what: no web-search plugin in the application folder"
  [[ -x $app/quorlin && -x $root/usr/bin/quorlin && -x $root/usr/bin/quorlin-glossary ]] || fail "$what: programs not executable"
  desktop-file-validate "$root/usr/share/applications/quorlin.desktop" || fail "$what: desktop entry invalid"
  appstreamcli validate --no-net "$root/usr/share/metainfo/example.quorlin.Quorlin.metainfo.xml" >/dev/null \
    || fail "$what: metainfo invalid"
  # The installed tool finds the installed settings file and opens an installed glossary.
  "$root/usr/bin/quorlin-glossary" info "$app/tarot.dll" >/dev/null || fail "$what: quorlin-glossary cannot read an installed glossary"
  echo "install check: $what layout ok"
}

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
check_layout "$scratch/root" "cmake --install"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null || fail "cpack failed"
deb=$(compgen -G "$scratch/pkg/*.deb" | head -n1) || true
[[ -n $deb ]] || fail "cpack made no .deb"
dpkg-deb -x "$deb" "$scratch/debroot"
check_layout "$scratch/debroot" "package $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q libqt6webenginewidgets6 || fail "package does not depend on Qt WebEngine"
