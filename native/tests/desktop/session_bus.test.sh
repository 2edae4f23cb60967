#!/usr/bin/env bash
# The real program (debug build) with the desktop's services on a private session bus: a
# StatusNotifierWatcher/host and a GlobalShortcuts portal of the tests' own (bus_peers.py), on
# the virtual X desktop (Xvfb, openbox, trayer) and under weston's headless Wayland backend;
# its end on SIGINT and SIGTERM; and Ctrl+Alt+S through KDE Plasma's own portal
# (xdg-desktop-portal, its KDE backend and kglobalaccel5, these two as X clients).
# Usage: session_bus.test.sh <wendrel executable> <artifacts folder>
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
app=${1:?usage: session_bus.test.sh <wendrel> <artifacts>}
art=${2:?usage: session_bus.test.sh <wendrel> <artifacts>}
mkdir -p "$art"
work=$(mktemp -d "${TMPDIR:-/tmp}/wendrel-bus-test.XXXXXX")
peers=/usr/bin/python3
icon=$root/native/icons/32x32.png
source "$here/desktop_test_lib.sh"
start_desktop_session

shot() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    (cd "$work" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1 &&
      mv wayland-screenshot-*.png "$art/$1.png")
  else
    import -window "${2:-root}" "$art/$1.png" 2>/dev/null
  fi
}

# start_peer NAME ARGS...: one of bus_peers.py's peers, its output in $work/NAME.log.
start_peer() {
  local name=$1
  shift
  "$peers" "$here/bus_peers.py" "$@" >"$work/$name.log" 2>&1 &
  peer_pid=$!
  started_pids+=("$peer_pid")
}
stop_peer() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
peer_said() { grep -qxF -- "$2" "$work/$1.log"; }
bus_name_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
start_watcher() {
  start_peer "watcher-$1" watcher
  watcher_pid=$peer_pid
  wait_until 10 bus_name_owned org.kde.StatusNotifierWatcher
}
start_portal() {
  start_peer "portal-$1" portal "$2"
  portal_pid=$peer_pid
  wait_until 10 bus_name_owned org.freedesktop.portal.Desktop
}
item_of() { echo "org.kde.StatusNotifierItem-$1-1"; }
registered() { peer_said "watcher-$1" "registered $(item_of "$2")"; }
peers_call() { "$peers" "$here/bus_peers.py" "$@"; }
json_field() { "$peers" -c 'import json, sys; print(json.dumps(json.load(sys.stdin)[sys.argv[1]], ensure_ascii=False))' "$1"; }
no_shortcut_line() { ! grep -q 'Atalho global indisponível' "$work/$1.err"; }

# New bus for each part, so that no peer or program of one part is seen by the next.
new_bus() {
  local pid
  pid=$("$root/scripts/session-bus" "$work/bus-$1") || exit 1
  started_pids+=("$pid")
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus-$1/socket"
}

echo "--- X11: no watcher, then one, then none again"
new_bus x11
start_app first a '{}'
first=$app_pid
wait_until 30 page_answered first || { echo "the page never answered:"; cat "$work/first.err"; exit 1; }
check "with no watcher the XEmbed icon is in trayer" wait_until 10 tray_icon_embedded
start_watcher late
check "a watcher started after the program gets the item" wait_until 10 registered late "$first"
check "and the XEmbed icon leaves trayer" wait_until 10 eval '! tray_icon_embedded'
peers_call read "$(item_of "$first")" "$icon" >"$work/item.json"
cp "$work/item.json" "$art/status-notifier-item.json"
for expected in \
  'title "Wendrel"' \
  'tooltip "Wendrel"' \
  'id "main"' \
  'status "Active"' \
  'itemIsMenu false' \
  'icons ["32x32"]' \
  'iconIsTheProgramIcon true' \
  'menu [{"id": 1, "label": "Iniciar/Parar duplicação (Ctrl+Alt+S)", "enabled": true, "children": 0}, {"id": 2, "label": "Verificar atualizações", "enabled": true, "children": 0}, {"id": 3, "label": "Mostrar Wendrel", "enabled": true, "children": 0}, {"id": 4, "label": "Sair", "enabled": true, "children": 0}]'; do
  field=${expected%% *}
  check "item $field: ${expected#* }" test "$(json_field "$field" <"$work/item.json")" = "${expected#* }"
done

wid=$(main_window "$first")
wmctrl -i -c "$wid"
check "with the item registered a close hides the window" wait_until 5 is_unmapped "$wid"
peers_call activate "$(item_of "$first")"
check "Activate shows the hidden window" wait_until 5 is_mapped "$wid"
marker=$(marker_of first)
peers_call menu-event "$(item_of "$first")" 1
check "menu item 1 sends the toggle" wait_until 5 has_probe_line first "event wendrel://toggle count=1 marker=$marker"
peers_call menu-event "$(item_of "$first")" 2
check "menu item 2 sends check-updates" wait_until 5 has_probe_line first "event wendrel://check-updates count=1 marker=$marker"
wmctrl -i -c "$wid"
wait_until 5 is_unmapped "$wid"
peers_call menu-event "$(item_of "$first")" 3
check "menu item 3 shows the window" wait_until 5 is_mapped "$wid"
stop_peer "$watcher_pid"
check "when the watcher goes the XEmbed icon comes back" wait_until 10 tray_icon_embedded
start_watcher again
check "a new watcher gets the item again" wait_until 10 registered again "$first"
peers_call menu-event "$(item_of "$first")" 4
wait_exit "$first" 10
code=$?
check "menu item 4 (Sair) ends with code 0" test "$code" -eq 0
check "no toolkit CRITICAL line as the icon moved between trayer and watchers" no_toolkit_critical first

echo "--- X11, the watcher there first; SIGINT and SIGTERM end like Sair"
pacat --playback --raw --format=float32le --rate=48000 --channels=2 /dev/zero &
player=$!
started_pids+=("$player")
#  signal  probe                          waits for
for row in \
  'TERM {"startEngine":"pacat"} engine running=true outputs=3' \
  'INT {} call version ok=true value="0.1.0"'; do
  read -r signal probe ready <<<"$row"
  rm -rf "$work/profile-$signal"
  start_app "sig$signal" "$signal" "$probe"
  pid=$app_pid
  check "SIG$signal: the item registers at start" wait_until 30 registered again "$pid"
  check "SIG$signal: ready ($ready)" wait_until 30 has_probe_line "sig$signal" "$ready"
  check "SIG$signal: no XEmbed icon meanwhile" eval '! tray_icon_embedded'
  kill -"$signal" "$pid"
  wait_exit "$pid" 10
  code=$?
  check "SIG$signal ends with code 0" test "$code" -eq 0
  check "SIG$signal writes the window state" \
    test -s "$work/profile-$signal/config/com.wendrel.app/.window-state.json"
done
stop_peer "$player"
stop_peer "$watcher_pid"

echo "--- Wayland (weston headless): page, tray and shortcut through the session bus"
x_display=$DISPLAY
unset DISPLAY
mkdir -m 700 -p "$work/wayland"
export XDG_RUNTIME_DIR=$work/wayland
weston --backend=headless-backend.so --use-pixman --debug --socket=wendrel-test \
  --width=1600 --height=1000 --idle-time=0 >"$work/weston.log" 2>&1 &
started_pids+=($!)
wait_until 10 test -S "$work/wayland/wendrel-test" || { echo "weston did not start"; exit 1; }
export WAYLAND_DISPLAY=wendrel-test
wayland_env=(XDG_RUNTIME_DIR="$work/wayland" WAYLAND_DISPLAY=wendrel-test)
new_bus wayland
start_watcher wayland
start_portal wayland ok
start_app wayland w '{}' "${wayland_env[@]}"
wayland=$app_pid
wait_until 30 page_answered wayland || { echo "the page never answered:"; cat "$work/wayland.err"; exit 1; }
check "the page runs as a Wayland client" probe_matches wayland '^loaded origin=wendrel://localhost key=20 '
check "OpenGL in software under weston: the page is told, and draws no blurred backdrop" \
  wait_until 10 has_probe_line wayland 'paint renderer=software backdrop=none,none'
# The window opens in the middle of weston's screen; its page's background alone is nearly
# uniform there, its cards and texts are not.
page_on_screen() {
  shot wayland-window &&
    [ "$(convert "$art/wayland-window.png" -crop 800x500+400+250 \
      -format '%[fx:standard_deviation>0.05]' info:)" = 1 ]
}
check "the window shows the page on weston's screen" wait_until 20 page_on_screen
check "the tray item registers" wait_until 10 registered wayland "$wayland"
for verb in offer bind; do
  check "the portal's $verb has the shortcut with its trigger" wait_until 10 peer_said portal-wayland \
    "$verb toggle trigger=CTRL+ALT+s description=Iniciar/Parar duplicação (Ctrl+Alt+S)"
done
check "no shortcut diagnostic" no_shortcut_line wayland
marker=$(marker_of wayland)
#  activations before the release  toggles seen after
for row in '1 1' '3 2'; do
  read -r activations expected <<<"$row"
  peers_call press "$activations"
  check "$activations Activated and a Deactivated: $expected toggles in all" \
    wait_until 5 has_probe_line wayland "event wendrel://toggle count=$expected marker=$marker"
  sleep 0.5
  check "and no more" test "$(count_probe_lines wayland 'event wendrel://toggle')" -eq "$expected"
done
peers_call menu-event "$(item_of "$wayland")" 4
wait_exit "$wayland" 10
code=$?
check "Sair through the item ends with 0" test "$code" -eq 0
stop_peer "$portal_pid"

echo "--- Wayland: the shortcut cannot be had, the program goes on"
#  portal        diagnostic line starts with
for row in \
  'fail-session Atalho global indisponível: the desktop portal opened no shortcut session (response 2)' \
  'bind-none Atalho global indisponível: the desktop did not bind Control+Alt+S$' \
  'none Atalho global indisponível: the desktop portal cannot bind Control+Alt+S: '; do
  read -r mode line <<<"$row"
  portal_pid=
  [ "$mode" = none ] || start_portal "$mode" "$mode"
  start_app "portal-$mode" w '{}' "${wayland_env[@]}"
  pid=$app_pid
  check "portal $mode: the diagnostic line" \
    wait_until 20 eval "grep -qs '^$line' '$work/portal-$mode.err'"
  check "portal $mode: the page still starts" wait_until 30 page_answered "portal-$mode"
  check "portal $mode: one diagnostic line only" test "$(grep -c 'Atalho global' "$work/portal-$mode.err")" -eq 1
  kill -TERM "$pid"
  wait_exit "$pid" 10
  [ -z "$portal_pid" ] || stop_peer "$portal_pid"
done

echo "--- Wayland: Ctrl+Alt+S through KDE Plasma's own portal"
new_bus kde
kde=$work/kde
mkdir -p "$kde/bin" "$kde/home"
# Plasma's backend opens System Settings through xdg-open; this one only notes that it was asked.
printf '#!/bin/sh\necho "$*" >>"%s/xdg-open.calls"\n' "$kde" >"$kde/bin/xdg-open"
chmod +x "$kde/bin/xdg-open"
# As a Plasma session runs them: kglobalaccel5 grabs the keys on the X display, the backend
# binds there, the portal speaks for both on the session bus.
kde_env=(HOME="$kde/home" XDG_CONFIG_HOME="$kde/home/config" XDG_DATA_HOME="$kde/home/data"
  XDG_CACHE_HOME="$kde/home/cache" DISPLAY="$x_display" QT_QPA_PLATFORM=xcb
  XDG_CURRENT_DESKTOP=KDE PATH="$kde/bin:$PATH" QT_LOGGING_RULES='xdp-kde*=true')
service_program() { sed -n 's/^Exec=//p' "/usr/share/dbus-1/services/$1.service"; }
# start_service LOG BUS_NAME PROGRAM ARGS...: started and waited for by its name on the bus.
start_service() {
  local log=$1 name=$2
  shift 2
  env "${kde_env[@]}" "$@" >"$work/$log.log" 2>&1 </dev/null &
  started_pids+=($!)
  kde_pids+=($!)
  wait_until 20 bus_name_owned "$name" || { echo "$name did not start:"; cat "$work/$log.log"; return 1; }
}
kde_pids=()
start_service kglobalaccel org.kde.kglobalaccel kglobalaccel5 &&
  start_service portal-kde org.freedesktop.impl.portal.desktop.kde \
    "$(service_program org.freedesktop.impl.portal.desktop.kde)" &&
  start_service portal-real org.freedesktop.portal.Desktop \
    "$(service_program org.freedesktop.portal.Desktop)" --verbose || exit 1

pacat --playback --raw --format=float32le --rate=48000 --channels=2 /dev/zero &
player=$!
started_pids+=("$player")
# The page's last run: the player's sound onto one output of the three.
last_run='{"lastRun":{"appExe":"pacat","appName":"pacat","devices":{"fones_bluetooth":{"selected":true,"volume":1,"delayMs":0},"hdmi_tv":{"selected":false,"volume":1,"delayMs":0}}}}'
start_app kde k "{\"preferences\":$last_run}" "${wayland_env[@]}"
pid=$app_pid
wait_until 30 page_answered kde || { echo "the page never answered:"; cat "$work/kde.err"; exit 1; }
# The outputs the program duplicates onto: the sinks of its playback streams, by name.
duplicated_sinks() {
  local index
  program_sink_inputs "$pid" | sort -u |
    while read -r index; do pactl list short sinks | awk -v i="$index" '$1 == i {print $2}'; done
}
duplicating_onto() { [ "$(duplicated_sinks | paste -sd ' ')" = "$1" ]; }
# kglobalaccel5 knows the shortcut once the backend has bound it, in a component that Plasma
# names after the session's token.
shortcut_grabbed() {
  gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
    --method org.kde.KGlobalAccel.allMainComponents 2>/dev/null | grep -q wendrel_shortcut
}
check "kglobalaccel5 holds the program's shortcut" wait_until 10 shortcut_grabbed
marker=$(marker_of kde)
# Each press is one toggle: the page starts from its last run, then stops.
#  press  the page's call  duplicating onto
for row in '1 start_engine fones_bluetooth' '2 stop_engine'; do
  read -r press call sinks <<<"$row"
  DISPLAY=$x_display xdotool key ctrl+alt+s
  check "press $press: toggle $press reaches the page" \
    wait_until 20 has_probe_line kde "event wendrel://toggle count=$press marker=$marker"
  check "press $press: the page's $call succeeds" wait_until 20 has_probe_line kde "page $call ok=true"
  check "press $press: duplicating onto '$sinks'" wait_until 10 duplicating_onto "$sinks"
  sleep 0.5
  check "press $press: one toggle only" test "$(count_probe_lines kde 'event wendrel://toggle')" -eq "$press"
done
check "the real portal: no shortcut diagnostic" no_shortcut_line kde
check "the session's own offer bound it: no BindShortcuts" \
  eval "grep -q 'CreateSession called' '$work/portal-kde.log' && ! grep -q 'BindShortcuts called' '$work/portal-kde.log'"
check "no xdg-open (System Settings) was asked for" test ! -e "$kde/xdg-open.calls"
kill -TERM "$pid"
wait_exit "$pid" 10
code=$?
check "the program ends with 0" test "$code" -eq 0
stop_peer "$player"
for service in "${kde_pids[@]}"; do
  stop_peer "$service"
done
# This bus starts nothing on demand (scripts/session-bus); whatever it had started (the document
# portal, the permission store) would carry its address and be stopped here by its id.
started_on_demand=$(grep -lsaF "DBUS_STARTER_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" /proc/[0-9]*/environ |
  cut -d/ -f3)
check "no service was started on demand" test -z "$started_on_demand"
for service in $started_on_demand; do
  kill "$service" 2>/dev/null
done

cp "$work"/*.err "$work"/*.log "$art/" 2>/dev/null
echo "session bus: $failures failed; screenshots in $art"
[ "$failures" -eq 0 ]
