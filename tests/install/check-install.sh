#!/usr/bin/env bash
# Installs the build into a scratch root and checks the layout, the desktop
# files and the version; builds the .deb with CPack and checks it with
# lintian, its control fields and its unpacked layout; installs it with dpkg
# into a second scratch root (its own dpkg database: the machine's packages
# stay as they are) and, as root, takes the installed program's start steps
# with an update import, then checks that dpkg --verify finds the installed
# files untouched and the user's folder got the rows.
#   check-install.sh BUILD_DIR VERSION INSTALL_PROBE
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
probe=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }
major_minor=${version%.*}

check_layout() {
  local root=$1 what=$2
  local app=$root/usr/lib/quorlin data=$root/usr/share/quorlin
  for f in "$app/quorlin" "$app/installed-layout.conf" "$root/etc/quorlin/quorlin.conf" \
           "$data/pt.dll" "$data/tarot.dll" \
           "$root/usr/bin/quorlin" "$root/usr/bin/quorlin-glossary" \
           "$root/usr/share/applications/quorlin.desktop" \
           "$root/usr/share/metainfo/example.quorlin.Quorlin.metainfo.xml" \
           "$root/usr/share/icons/hicolor/scalable/apps/quorlin.svg" \
           "$root/usr/share/man/man1/quorlin.1.gz" "$root/usr/share/man/man1/quorlin-glossary.1.gz" \
           "$root/usr/share/doc/quorlin/copyright" "$root/usr/share/doc/quorlin/changelog.gz"; do
    [[ -e $f ]] || fail "$what: missing ${f#"$root"}"
  done
  # Nothing architecture-independent under lib, nothing but the settings file under etc.
  ! compgen -G "$app/*.dll" >/dev/null || fail "$what: glossaries under /usr/lib"
  [[ $(find "$root/etc" -type f | wc -l) -eq 1 ]] || fail "$what: more than the settings file under /etc"
  [[ $(stat -c %a "$root/etc/quorlin/quorlin.conf") == 644 ]] || fail "$what: settings file not readable by every user"
  for s in 16 24 32 48 64 128 256; do
    [[ -e $root/usr/share/icons/hicolor/${s}x${s}/apps/quorlin.png ]] || fail "$what: missing ${s}x${s} icon"
  done
  compgen -G "$app/plugins/*.so" >/dev/null || fail "$what: no web-search plugin in the application folder"
  [[ -x $app/quorlin && -x $root/usr/bin/quorlin && -x $root/usr/bin/quorlin-glossary ]] || fail "$what: programs not executable"
  desktop-file-validate "$root/usr/share/applications/quorlin.desktop" || fail "$what: desktop entry invalid"
  appstreamcli validate --no-net "$root/usr/share/metainfo/example.quorlin.Quorlin.metainfo.xml" >/dev/null \
    || fail "$what: metainfo invalid"
  # Screenshots, and a content rating that names the advertising and the personal data the program sends.
  local meta=$root/usr/share/metainfo/example.quorlin.Quorlin.metainfo.xml
  grep -q '<screenshot type="default">' "$meta" || fail "$what: metainfo has no default screenshot"
  for attribute in money-advertising social-contacts social-info; do
    grep -q "<content_attribute id=\"$attribute\">" "$meta" || fail "$what: content rating lacks $attribute"
  done
  # The installed tool opens an installed glossary with the password built into it.
  "$root/usr/bin/quorlin-glossary" info "$data/tarot.dll" >/dev/null || fail "$what: quorlin-glossary cannot read an installed glossary"

  # One version everywhere: --version of both programs (without a display),
  # the metainfo release, the man pages.
  local out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quorlin" --version) \
    || fail "$what: quorlin --version failed"
  [[ $out == "quorlin (Quorlin) $version" ]] || fail "$what: quorlin --version says '$out'"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quorlin" --help) \
    || fail "$what: quorlin --help failed"
  [[ $out == "Usage: quorlin [options]"* && $out == *--version* ]] || fail "$what: quorlin --help says '$out'"
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quorlin" --no-such-option 2>/dev/null || status=$?
  [[ $status -eq 2 ]] || fail "$what: an unknown option ends with status $status, not 2"
  out=$("$root/usr/bin/quorlin-glossary" --version) || fail "$what: quorlin-glossary --version failed"
  [[ $out == "quorlin-glossary (Quorlin) $version" ]] || fail "$what: quorlin-glossary --version says '$out'"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/example.quorlin.Quorlin.metainfo.xml" \
    || fail "$what: metainfo release is not $version"
  for page in quorlin quorlin-glossary; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | head -n1 | grep -q "\"Quorlin $version\"" \
      || fail "$what: man page $page(1) does not name version $version"
  done
  zcat "$root/usr/share/doc/quorlin/changelog.gz" | head -n1 | grep -qF "quorlin ($version)" \
    || fail "$what: changelog does not start with version $version"
  [[ $major_minor == *.* ]] || fail "version $version has no minor part"
  echo "install check: $what layout ok"
}

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
check_layout "$scratch/root" "cmake --install"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null || fail "cpack failed"
deb=$(compgen -G "$scratch/pkg/*.deb" | head -n1) || true
[[ -n $deb ]] || fail "cpack made no .deb"
dpkg-deb -x "$deb" "$scratch/debroot"
check_layout "$scratch/debroot" "package $(basename "$deb")"

# Control fields: what the program loads at run time without linking it.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6webenginewidgets6 libqt6svg6 libqt6gui6 libqt6webenginecore6-bin; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "package does not depend on $p (Depends: $depends)"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *xdg-utils* ]] || fail "package does not recommend xdg-utils"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/quorlin/quorlin.conf \
  || fail "the settings file is not a configuration file of the package"

# lintian: no error and no warning (information and pedantic notes may stay).
if command -v lintian >/dev/null; then
  lintian_out=$(lintian --allow-root --no-tag-display-limit "$deb" 2>&1) || true
  if grep -E '^[EW]: ' <<<"$lintian_out"; then
    fail "lintian reports errors or warnings on $(basename "$deb")"
  fi
  echo "install check: lintian clean"
else
  echo "install check: lintian not installed, skipped"
fi

# The package installed with dpkg into a scratch root with its own database.
droot=$scratch/dpkgroot
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/triggers"
touch "$droot/var/lib/dpkg/status" "$droot/var/lib/dpkg/available"
# The scratch database lists none of the dependencies, hence --force-depends.
dpkg --root="$droot" --log=/dev/null --force-depends --force-not-root --force-script-chrootless \
     -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg cannot install the package into a scratch root"; }
[[ -z $(dpkg --root="$droot" --verify quorlin) ]] || fail "dpkg --verify is not clean right after the install"

if [[ $(id -u) -ne 0 ]]; then
  echo "install check: not root, the root run of the installed program is skipped"
  exit 0
fi
# An update file with one new term for the Tarot glossary, made by the
# installed tool with the installed password.
tool=$droot/usr/bin/quorlin-glossary
"$tool" create "$scratch/update.dll" >/dev/null
printf 'names,Key,Link\r\nTarot,Install Check Term,http://127.0.0.1/install-check\r\n' \
  | "$tool" append "$scratch/update.dll" >/dev/null
home=$scratch/home
mkdir -p "$home"
# Root may write into the installed folders; the installed copy still must not.
out=$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$probe" "$droot/usr/lib/quorlin" "$scratch/update.dll") \
  || fail "the installed program's update import failed as root"
mapfile -t lines <<<"$out"
[[ ${lines[0]} == installed ]] || fail "the installed program takes itself for a portable copy"
[[ ${lines[1]} == "$home/.local/share/quorlin/glossaries" ]] || fail "glossary folder for root: ${lines[1]}"
[[ ${lines[2]} == 1 ]] || fail "the update import added ${lines[2]} rows, not 1"
verify=$(dpkg --root="$droot" --verify quorlin) || true
[[ -z $verify ]] || fail "installed files changed by the root run: $verify"
"$tool" dump "${lines[1]}/tarot.dll" | grep -q "Install Check Term" || fail "the user's Tarot glossary lacks the new term"
! "$tool" dump "$droot/usr/share/quorlin/tarot.dll" | grep -q "Install Check Term" || fail "the installed Tarot glossary got the new term"
echo "install check: root run of the installed copy wrote only the user's folder"

# An upgrade over an earlier build that kept its own password in the settings
# file: the admin edited that file, and dpkg --force-confold keeps it. The
# shipped glossaries stay readable (the password is the program's, not the
# file's), and the user's changed copy, made under the earlier password, is
# re-protected and keeps its rows.
croot=$scratch/confoldroot
mkdir -p "$croot/var/lib/dpkg/info" "$croot/var/lib/dpkg/updates" "$croot/var/lib/dpkg/triggers"
touch "$croot/var/lib/dpkg/status" "$croot/var/lib/dpkg/available"
cinstall() {
  dpkg --root="$croot" --log=/dev/null --force-depends --force-not-root --force-script-chrootless "$@" \
       -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg cannot install the package (${*:-})"; }
}
cinstall
earlier=Earlier1Build2Pass3
printf '# edited by the admin\nDatabasePassword=%s\nViewerDefaultAddress=http://127.0.0.1:9/\n' "$earlier" \
  >"$croot/etc/quorlin/quorlin.conf"
cinstall --force-confold
grep -q '^# edited by the admin' "$croot/etc/quorlin/quorlin.conf" || fail "--force-confold did not keep the edited settings file"
ctool=$croot/usr/bin/quorlin-glossary
for f in "$croot"/usr/share/quorlin/*.dll; do
  "$ctool" info "$f" >/dev/null || fail "a shipped glossary is unreadable under the edited settings file: $f"
done
chome=$scratch/confoldhome
cuser=$chome/.local/share/quorlin/glossaries
mkdir -p "$cuser"
printf '%s\n' "$earlier" >"$scratch/earlier-password"
"$ctool" --password-file "$scratch/earlier-password" create "$cuser/tarot.dll" >/dev/null
printf 'names,Key,Link\r\nTarot,Users Own Term,http://127.0.0.1/own\r\n' \
  | "$ctool" --password-file "$scratch/earlier-password" append "$cuser/tarot.dll" >/dev/null
out=$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$chome" "$probe" "$croot/usr/lib/quorlin" "$scratch/update.dll" 2>"$scratch/probe.err") \
  || { cat "$scratch/probe.err" >&2; fail "the installed program's start failed under the edited settings file"; }
mapfile -t lines <<<"$out"
[[ ${lines[2]} == 1 ]] || fail "under the edited settings file the update import added ${lines[2]} rows, not 1"
dump=$("$ctool" dump "$cuser/tarot.dll") || fail "the user's copy is not under the program's password after the upgrade"
for term in "Users Own Term" "Install Check Term" "The Fool"; do
  grep -q "$term" <<<"$dump" || fail "the user's Tarot glossary lacks '$term' after the upgrade"
done
for f in "$croot"/usr/share/quorlin/*.dll; do
  [[ -e $cuser/$(basename "$f") ]] || fail "the user's folder lacks $(basename "$f")"
  "$ctool" info "$cuser/$(basename "$f")" >/dev/null || fail "the user's copy of $(basename "$f") is unreadable"
done
echo "install check: an edited settings file kept with --force-confold leaves every glossary readable"
