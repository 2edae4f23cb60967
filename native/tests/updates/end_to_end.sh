#!/usr/bin/env bash
# The real program under a virtual desktop, against the local update host: the tray's
# "Verificar atualizações" brings the banner, "Atualizar agora" installs, the program ends
# with code 0 after starting the installer, and its next start removes the installer's folder.
#   end_to_end.sh <program> <update host dir> <artifacts dir>
# The program must be built with its update endpoint at <host>/fail-first/good/… (so the
# automatic check 4 s after start fails silently and only the tray's check finds the update)
# and with the host's public key. The caller starts the desktop session and the host.
set -euo pipefail
program=$1
host=$2
artifacts=$3
mkdir -p "$artifacts"
home=$(mktemp -d /tmp/wendrel-e2e-home.XXXXXX)
app_pid=""
finish() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  # The web engine's helper processes may still be writing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$home" 2>/dev/null && break; sleep 0.5; done
  return 0
}
trap finish EXIT

. "$host/server.env"
manifest=/fail-first/good/wendrel/updates/latest.json
installer=/files/wendrel-0.2.0.sh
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

start_program() {  # log file
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    SSL_CERT_FILE=$WENDREL_UPDATE_TEST_CA WENDREL_TEST_INSTALL_MARKER=$host/installed \
    "$program" >"$1" 2>&1 &
  app_pid=$!
}
start_program "$artifacts/program.log"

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


# "Atualizar agora": after the header's About button, the banner's first button.
xdotool windowactivate --sync "$(main_window)" 2>/dev/null || true
sleep 0.3
xdotool key Tab Tab
sleep 0.3
shot install-focused
xdotool key Return
wait_until 30 "the installer's download" requested "$installer" 200

(sleep 30 && kill "$app_pid" 2>/dev/null) &
watchdog=$!
set +e
wait "$app_pid"
code=$?
set -e
kill "$watchdog" 2>/dev/null || true
app_pid=""
wait_until 10 "the installer's marker" test -f "$host/installed"
echo "end-to-end: requests: $(requests | tr '\n' ';')"
echo "end-to-end: program ended with code $code; installer left: $(cat "$host/installed")"
[ "$code" -eq 0 ] || { echo "end-to-end: expected exit code 0" >&2; exit 1; }

# The started installer keeps its folder in the temporary folder until the program's next
# start removes it.
installer_folders() { find "${TMPDIR:-/tmp}" -mindepth 1 -maxdepth 1 -name 'wendrel-update-??????' -user "$(id -u)"; }
no_installer_folder() { [ -z "$(installer_folders)" ]; }
[ -n "$(installer_folders)" ] ||
  { echo "end-to-end: the started installer's folder is missing" >&2; exit 1; }
start_program "$artifacts/program-restarted.log"
wait_until 30 "the next start to remove the installer's folder" no_installer_folder
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "end-to-end: the next start removed the installer's folder"
