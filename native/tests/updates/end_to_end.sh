#!/usr/bin/env bash
# The real program under a virtual desktop, against the local update host, updating itself as a
# user's installation does: the program is installed by its per-user installer into a scratch
# home; the tray's "Verificar atualizações" brings the banner; "Atualizar agora" first gets a
# tampered installer, which is refused while the program goes on; then the genuine one, after
# which the program ends with code 0, the installer puts the new version in place and starts
# it, and the new program shows its version in the About dialog, its window where the user left
# it and the page's stored profiles.
#   end_to_end.sh <installer> <update installer> <update host dir> <artifacts dir>
# Both installers are built with the update endpoint at <host>/fail-first/release/… (so the
# automatic check 4 s after start fails silently and only the tray's check finds the update)
# and with the host's public key; the host's release manifest offers the update installer at
# /files/<its name>. The caller starts the desktop session and the host.
set -euo pipefail
# shellcheck source=scripts/process-state
. "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/process-state"
first_installer=$1
update_installer=$2
host=$3
artifacts=$4
mkdir -p "$artifacts"
home=$(mktemp -d /tmp/wendrel-e2e-home.XXXXXX)
app_pid=""
finish() {
  # A subshell that gets a signal before it has reset the traps it was forked with runs this
  # too; only this script may remove the home that the program and its installer are using.
  [ "$BASHPID" = "$$" ] || return 0
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  # The web engine's helper processes may still be writing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$home" 2>/dev/null && break; sleep 0.5; done
  return 0
}
trap finish EXIT

. "$host/server.env"
manifest=/fail-first/release/wendrel/updates/latest.json
installer=/files/$(basename "$update_installer")
served=$host/www$installer
new_version=$(sed -n "s/^version='\(.*\)'$/\1/p" "$update_installer")
program=$home/.local/bin/wendrel
# Only what this run asked of the host, which may have served other tests before.
first_request=$(($(cat "$host/requests.log" 2>/dev/null | wc -l) + 1))
requests() { tail -n "+$first_request" "$host/requests.log" 2>/dev/null || true; }
shot() { import -window root "$artifacts/$1.png" 2>/dev/null || true; }
wait_until() {  # seconds, description, command...
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      shot "failed-$(echo "$what" | tr ' ' '-')"
      echo "end-to-end: timed out waiting for $what; requests so far:" >&2
      requests >&2
      echo "end-to-end: the end of the program's output:" >&2
      tail -n 15 "$artifacts/program.log" 2>/dev/null | cut -c1-300 >&2
      return 1
    fi
    sleep 0.1
  done
}
requested() { [ "$(requests | grep -c "^$1 $2\$")" -ge "${3:-1}" ]; }
# The tree is read whole before it is searched: a search that stops at the first match would
# cut the listing short, and under pipefail the cut listing fails the check.
window_tree() { xwininfo -root -tree 2>/dev/null || true; }
tray_icon() { grep -m1 '("main" "main")' <<<"$(window_tree)"; }
main_window() { xdotool search --onlyvisible --name '^Wendrel$' | head -1; }
# The tray menu: a viewable top-level of the program narrower than its main window and over 80
# pixels high (a tooltip is lower).
tray_menu_open() {
  local id
  for id in $(awk '/\("com.wendrel.app" "com.wendrel.app"\)/ && match($0, / [0-9]+x[0-9]+\+/) {
      split(substr($0, RSTART + 1, RLENGTH - 2), s, "x"); if (s[1] < 800 && s[2] > 80) print $1}' \
      <<<"$(window_tree)"); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
# The text of the window's top part (header and banner) in a screenshot, read by OCR.
top_text() {
  local x y
  read -r x y < <(xdotool getwindowgeometry --shell "$(main_window)" |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
  convert "$artifacts/$1.png" -crop "1120x200+$x+$y" -resize 200% "$home/top.png"
  # One thread: OpenMP threads spin waiting for one another, which takes minutes when busy.
  OMP_THREAD_LIMIT=1 tesseract "$home/top.png" - -l por 2>/dev/null
}

# The whole window's text, read at twice its size as the top part is.
window_text() {
  import -window "$(main_window)" "$artifacts/$1.png" 2>/dev/null || return 1
  convert "$artifacts/$1.png" -resize 200% "$home/window.png"
  OMP_THREAD_LIMIT=1 tesseract "$home/window.png" - -l por 2>/dev/null
}
window_shows() { window_text "$1" | grep -q "$2"; }
# Clicks the middle of the first word of the window that reads $1.
click_word() {
  local x y at
  # xwininfo's place of the window: xdotool's counts the frame's offset twice.
  read -r x y < <(xwininfo -id "$(main_window)" |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')
  import -window "$(main_window)" "$home/click.png" 2>/dev/null || return 1
  convert "$home/click.png" -resize 200% "$home/click-large.png"
  at=$(OMP_THREAD_LIMIT=1 tesseract "$home/click-large.png" - -l por tsv 2>/dev/null |
    awk -F'\t' -v word="$1" '$12 == word { print int(($7 + $9 / 2) / 2), int(($8 + $10 / 2) / 2); exit }')
  [ -n "$at" ] || return 1
  xdotool mousemove --sync $((x + ${at% *})) $((y + ${at#* }))
  sleep 0.2
  xdotool click 1
}
window_size_is() { [ "$(xdotool getwindowgeometry "$(main_window)" | sed -n 's/.*Geometry: //p')" = "$1" ]; }
probe_said() { grep -a 'wendrel-probe: ' "$artifacts/program.log" | sed 's/.*wendrel-probe: //' | grep -qxF "$1"; }
installed_by_the_update() { grep -qs "<release version=\"$new_version\"" "$home/data/metainfo/com.wendrel.app.metainfo.xml"; }
# The About dialog's version chip, after the title "Wendrel": found on the whole window, then
# read alone, enlarged, as light on dark, with the characters a version has.
about_shows() {
  local box
  import -window "$(main_window)" "$artifacts/about.png" 2>/dev/null || return 1
  convert "$artifacts/about.png" -resize 200% "$home/about-large.png"
  box=$(OMP_THREAD_LIMIT=1 tesseract "$home/about-large.png" - -l por tsv 2>/dev/null | awk -F'\t' '
    { line = $3 " " $4 " " $5 }
    after == line && $12 ~ /^[vV]/ && length($12) <= 8 {
      printf "%dx%d+%d+%d", $9 / 2 + 8, $10 / 2 + 8, $7 / 2 - 4, $8 / 2 - 4; exit }
    { after = ($12 == "Wendrel") ? line : "" }')
  [ -n "$box" ] || return 1
  convert "$artifacts/about.png" -crop "$box" -resize 600% -colorspace Gray -negate "$home/chip.png"
  [ "$(OMP_THREAD_LIMIT=1 tesseract "$home/chip.png" - --psm 7 \
    -c tessedit_char_whitelist=v0123456789. 2>/dev/null | tr -d '[:space:]')" = "$1" ]
}
# The program started by the installer: not a child of this script, found by its executable.
started_program() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$program" ] && { basename "$(dirname "$exe")"; return 0; }
  done
  return 1
}

# The first version, installed as a user installs it.
HOME=$home XDG_DATA_HOME=$home/data sh "$first_installer" >"$artifacts/first-install.log" 2>&1 ||
  { cat "$artifacts/first-install.log" >&2; echo "end-to-end: the first install failed" >&2; exit 1; }
echo "end-to-end: $(head -1 "$artifacts/first-install.log")"
# The user's state: the window where the user left it, and a profile in the page's storage,
# stored by a page script of debug builds; the next program's script only reads the profiles.
mkdir -p "$home/config/com.wendrel.app"
printf '{"main":{"x":60,"y":40,"width":1000,"height":700,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}}' \
  >"$home/config/com.wendrel.app/.window-state.json"
probe() {  # profile name to store, or nothing
  cat >"$home/probe.js" <<JS
(() => {
  const seed = '$1';
  const key = 'wendrel.prefs.v1';
  if (seed) localStorage.setItem(key, JSON.stringify({ profiles: [{ id: 'kept', name: seed, devices: {} }] }));
  let names = [];
  try { names = JSON.parse(localStorage.getItem(key)).profiles.map((profile) => profile.name); } catch {}
  console.log('wendrel-probe: ' + (seed ? 'stored' : 'found') + ' profiles=' + names.join(','));
})();
JS
}
probe "Sala e fones"
state_before=$(sha256sum <"$home/config/com.wendrel.app/.window-state.json")
# Served first: the update installer with one byte changed, under the genuine signature.
cp "$update_installer" "$served.part"
printf 'X' | dd of="$served.part" bs=1 seek=$(($(stat -c %s "$served.part") - 10)) conv=notrunc status=none
mv "$served.part" "$served"

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  SSL_CERT_FILE=$WENDREL_UPDATE_TEST_CA WENDREL_DEBUG_PAGE_SCRIPT=$home/probe.js \
  "$program" >"$artifacts/program.log" 2>&1 &
app_pid=$!
first_pid=$app_pid

# The shot's top part shows the given text; on a loaded machine the web engine paints, and
# the OCR reads, minutes late.
shows() { shot "$1"; top_text "$1" | grep -q "$2"; }

# The automatic check 4 s after the page loaded is turned away and stays silent.
wait_until 30 "the automatic check" requested "$manifest" 503
wait_until 10 "the tray icon" tray_icon
wait_until 10 "the main window" main_window
wait_until 180 "the page's header" shows after-automatic-check 'Duplique\|ao mesmo tempo'
if top_text after-automatic-check | grep -q 'Atualização disponível'; then
  echo "end-to-end: the failed automatic check showed a banner" >&2
  exit 1
fi

# Tray menu: right button on the icon, then its second item, "Verificar atualizações".
read -r x y w h < <(tray_icon | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/')
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
wait_until 10 "the tray menu" tray_menu_open
sleep 0.3
shot tray-menu
xdotool key Down Down Return
wait_until 20 "the tray's check" requested "$manifest" 200
# The page shows the banner and its notice, then brings the window forward.
wait_until 10 "the main window" main_window
wait_until 180 "the update banner after the tray's check" shows banner 'Atualização disponível'


wait_until 30 "the page script to store a profile" probe_said "stored profiles=Sala e fones"
probe ""
wait_until 10 "the window where the user left it" window_size_is 1000x700
program_sum=$(sha256sum <"$program")

# "Atualizar agora": after the header's About button, the banner's first button.
xdotool windowactivate --sync "$(main_window)" 2>/dev/null || true
sleep 0.3
xdotool key Tab Tab
sleep 0.3
shot install-focused
xdotool key Return
wait_until 30 "the tampered installer's download" requested "$installer" 200
# Refused: the banner offers the update again, the program goes on and started no installer.
# The notice "Falha ao atualizar" lasts a few seconds, which a busy machine's OCR may miss.
notice_deadline=$((SECONDS + 20))
until [ $SECONDS -ge $notice_deadline ]; do
  if notice=$(window_text tampered-notice | grep -m1 'Falha ao atualizar'); then
    echo "end-to-end: the page said: $notice"
    break
  fi
done
wait_until 180 "the banner to offer the update again" window_shows tampered-refused 'Atualizar agora'
sleep 5
kill -0 "$first_pid" 2>/dev/null || { echo "end-to-end: the program ended on a tampered installer" >&2; exit 1; }
[ -z "$(find "${TMPDIR:-/tmp}" -mindepth 1 -maxdepth 1 -name 'wendrel-update-??????')" ] ||
  { echo "end-to-end: an installer was started for a tampered file" >&2; exit 1; }
[ "$(sha256sum <"$program")" = "$program_sum" ] ||
  { echo "end-to-end: the tampered installer changed the installed program" >&2; exit 1; }
echo "end-to-end: the tampered installer was refused and the program went on"

cp "$update_installer" "$served.part"
mv "$served.part" "$served"
wait_until 180 "the banner's button" window_shows banner-again 'Atualizar agora'
# "Atualizar" also names the lists' buttons; "agora" is the banner's alone.
wait_until 60 "the banner's button to be found and clicked" click_word agora
wait_until 30 "the genuine installer's download" requested "$installer" 200 2

# Past the deadline the program is ended here, and its code says so.
ended() { ! process_running "$1"; }
wait_until 30 "the program to end once it started the installer" ended "$first_pid" ||
  kill "$first_pid" 2>/dev/null || true
set +e
wait "$first_pid"
code=$?
set -e
echo "end-to-end: requests: $(requests | tr '\n' ';')"
echo "end-to-end: the program ended with code $code"
[ "$code" -eq 0 ] || { echo "end-to-end: expected exit code 0" >&2; exit 1; }

wait_until 180 "the installer to put $new_version in place" installed_by_the_update
wait_until 60 "the installer to start the new program" started_program
app_pid=$(started_program)
echo "end-to-end: $(grep -a "^Wendrel $new_version instalado" "$artifacts/program.log" || echo 'the installer said nothing')"
wait_until 10 "the new program's window" main_window
wait_until 180 "the new program's page" shows after-update 'Duplique\|ao mesmo tempo'
wait_until 30 "the new page to find the stored profile" probe_said "found profiles=Sala e fones"
wait_until 10 "the window where the user left it" window_size_is 1000x700
[ "$(sha256sum <"$home/config/com.wendrel.app/.window-state.json")" = "$state_before" ] ||
  { echo "end-to-end: the window's state file changed" >&2; exit 1; }

# The About dialog: the header's first button.
xdotool windowactivate --sync "$(main_window)" 2>/dev/null || true
sleep 0.3
xdotool key Tab Return
wait_until 180 "the About dialog to show $new_version" about_shows "v$new_version"
echo "end-to-end: the new program shows version $new_version, its window and the stored profile"

# The installer's folder stays while it runs; the new program's start removes it.
installer_folders() { find "${TMPDIR:-/tmp}" -mindepth 1 -maxdepth 1 -name 'wendrel-update-??????' -user "$(id -u)"; }
no_installer_folder() { [ -z "$(installer_folders)" ]; }
wait_until 30 "the new program's start to remove the installer's folder" no_installer_folder
kill "$app_pid" 2>/dev/null || true
wait_until 30 "the new program to end" sh -c "! kill -0 $app_pid 2>/dev/null"
app_pid=""
