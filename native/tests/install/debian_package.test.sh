#!/usr/bin/env bash
# The Debian package as a user gets it: made by scripts/package from the release build, checked
# by lintian, desktop-file-validate and appstreamcli; installed on this machine with apt-get,
# `wendrel` from the PATH started under a virtual desktop until it shows its page; purged, after
# which none of the files that dpkg listed for it is left. The package is purged at the end
# also when a check fails.
#   debian_package.test.sh <release build dir> <artifacts dir>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
build=$1
artifacts=$2
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/wendrel-deb.XXXXXX)
app_pid=""
installed=0
desktop=""
apt_get() { apt-get -o DPkg::Lock::Timeout=900 -y -q "$@"; }
finish() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$desktop" ]; then "$root/scripts/desktop-session" stop "$desktop" >/dev/null 2>&1 || true; fi
  if [ $installed -eq 1 ]; then apt_get purge wendrel >/dev/null 2>&1 || true; fi
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.5; done
}
trap finish EXIT
failures=0
check() {  # name, command...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
wait_until() {  # seconds, command...
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

"$root/scripts/package" --only deb --build "$build" "$work/out"
deb=$(ls "$work/out"/wendrel_*_amd64.deb)
check "the package is named wendrel_<version>_amd64.deb" \
  test "$(basename "$deb")" = "wendrel_$(dpkg-deb -f "$deb" Version)_amd64.deb"
check "its Depends are the libraries the program links" \
  sh -c "dpkg-deb -f '$deb' Depends | grep -q 'libwebkit2gtk-4.1-0.*libpulse0\|libpulse0.*libwebkit2gtk-4.1-0'"

lintian_ok() { lintian --fail-on error "$deb" >"$artifacts/lintian.txt" 2>&1; }
check "lintian reports no error" lintian_ok
sed 's/^/     lintian: /' "$artifacts/lintian.txt" | grep -v 'running with root' || true

DESTDIR="$work/staged" cmake --install "$build" --prefix /usr/local >/dev/null
staged=$work/staged/usr/local
check "cmake --install honours the prefix and DESTDIR" test -x "$staged/bin/wendrel"
for size in 32 128 256; do
  icon=$staged/share/icons/hicolor/${size}x$size/apps/com.wendrel.app.png
  check "the ${size}-pixel icon is $size pixels square" \
    test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x$size"
done
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$staged/share/applications/com.wendrel.app.desktop"
check "appstreamcli accepts the metainfo" \
  appstreamcli validate --no-net "$staged/share/metainfo/com.wendrel.app.metainfo.xml"

# An earlier run that was killed may have left the package installed.
if dpkg-query -W -f '${Status}' wendrel 2>/dev/null | grep -q 'ok installed'; then apt_get purge wendrel >/dev/null; fi
installed=1
apt_get install --no-install-recommends "$deb" >"$work/apt-install.log" 2>&1 ||
  { cat "$work/apt-install.log" >&2; echo "FAIL apt-get install of the package"; exit 1; }
echo "ok   apt-get install ./$(basename "$deb")"
dpkg -L wendrel >"$work/files"
check "wendrel on the PATH is the package's" test "$(command -v wendrel)" = /usr/bin/wendrel

# Started as a user starts it from a terminal: by name, with folders of its own.
desktop=$work/desktop
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER
eval "$("$root/scripts/desktop-session" start "$desktop")"
home=$work/home
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  wendrel >"$artifacts/wendrel.log" 2>&1 </dev/null &
app_pid=$!
main_window() { xdotool search --onlyvisible --name '^Wendrel$' | head -1; }
page_shown() {
  local window
  window=$(main_window)
  [ -n "$window" ] || return 1
  import -window "$window" "$artifacts/from-path.png" 2>/dev/null || return 1
  OMP_THREAD_LIMIT=1 tesseract "$artifacts/from-path.png" - -l por 2>/dev/null | grep -q 'Duplique\|ao mesmo tempo'
}
check "wendrel from the PATH shows its page" wait_until 180 page_shown
check "its window's class is the desktop entry's StartupWMClass" \
  sh -c "xprop -id '$(main_window)' WM_CLASS | grep -qF '\"com.wendrel.app\", \"com.wendrel.app\"'"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""

apt_get purge wendrel >"$work/apt-purge.log" 2>&1 ||
  { cat "$work/apt-purge.log" >&2; echo "FAIL apt-get purge wendrel"; exit 1; }
installed=0
# Every file is gone; a folder stays only where another package still owns it.
left_behind() {
  while read -r path; do
    [ -e "$path" ] || continue
    if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    echo "$path"
  done <"$work/files"
}
check "apt-get purge leaves none of the package's files" test -z "$(left_behind)"
left_behind | sed 's/^/     left: /'
[ $failures -eq 0 ]
