#!/usr/bin/env bash
# The real program (debug build) on a virtual desktop: Xvfb, openbox, trayer, the private audio
# server; driven with xdotool and wmctrl, looked at with xwininfo, xprop, screenshots and OCR.
# Usage: desktop.test.sh <wendrel executable> <artifacts folder>
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
app=${1:?usage: desktop.test.sh <wendrel> <artifacts>}
art=${2:?usage: desktop.test.sh <wendrel> <artifacts>}
mkdir -p "$art"
work=$(mktemp -d "${TMPDIR:-/tmp}/wendrel-desktop-test.XXXXXX")
source "$here/desktop_test_lib.sh"
start_desktop_session

title_is() { xprop -id "$1" _NET_WM_NAME | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$2\""; }
# The page's background alone is nearly uniform; its cards and texts are not.
page_painted() {
  import -window "$1" "$work/painted.png" 2>/dev/null &&
    [ "$(convert "$work/painted.png" -format '%[fx:standard_deviation>0.05]' info:)" = 1 ]
}
ocr_reads() { [ -n "$1" ] && ocr_window "$1" | grep -qxF -- "$2"; }

is_maximized() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_MAXIMIZED_HORZ'; }
is_iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
geometry_of() {
  echo "$(window_field "$1" 'Absolute upper-left X') $(window_field "$1" 'Absolute upper-left Y')" \
    "$(window_field "$1" Width) $(window_field "$1" Height)"
}
geometry_is() { [ "$(geometry_of "$1")" = "$2" ]; }
# geometry_settled WINDOW WIDTH HEIGHT: the window has that size and stays where it is.
geometry_settled() {
  local now
  now=$(geometry_of "$1")
  [ "${now#* * }" = "$2 $3" ] && sleep 0.3 && geometry_is "$1" "$now"
}

# Centre of the tray icon: the XEmbed plug of the icon named "main" inside trayer's panel.
tray_icon_centre() {
  xwininfo -root -tree | awk '/\("main" "main"\)/ {split($5, s, "[x+]"); split($6, p, "+");
    print p[2] + int(s[1] / 2), p[3] + int(s[2] / 2); exit}'
}
click_tray() {
  local button=$1 x y
  read -r x y < <(tray_icon_centre)
  xdotool mousemove "$x" "$y" mousedown "$button" sleep 0.15 mouseup "$button"
}
# The program's pop-up: a mapped top-level of class Wendrel that is neither the main window
# nor a 10x10 leader, at least min_height high (the menu is over 80, a tooltip less).
popup_window() {
  xwininfo -root -tree | awk -v main="$1" -v min_height="${2:-20}" '/\("com.wendrel.app" "com.wendrel.app"\)/ && $1 != main {
    split($5, s, "[x+]"); if (s[1] > 20 && s[1] < 800 && s[2] >= min_height) print $1}' | while read -r id; do
    is_mapped "$id" && echo "$id" && break
  done
}
# shot NAME [window]: a screenshot into the artifacts.
shot() { import -window "${2:-root}" "$art/$1.png" 2>/dev/null; }
# One thread: tesseract's OpenMP threads spin waiting for one another, and on a busy machine
# reading a menu then takes minutes instead of a second.
ocr_window() {
  import -window "$1" "$work/ocr.png" 2>/dev/null &&
    convert "$work/ocr.png" -resize 300% -colorspace Gray -negate "$work/ocr-big.png" &&
    OMP_THREAD_LIMIT=1 tesseract "$work/ocr-big.png" - -l por --psm 6 2>/dev/null | sed '/^\s*$/d'
}
menu_found() {
  menu=$(popup_window "$wid" 80)
  [ -n "$menu" ]
}
# open_menu: the tray menu's window, opened with the right button (tried again when a busy
# machine lost the click).
open_menu() {
  local attempt menu
  for attempt in 1 2 3; do
    click_tray 3
    if wait_until 4 menu_found; then
      sleep 0.3
      if is_mapped "$menu"; then
        echo "$menu"
        return 0
      fi
    fi
  done
  return 1
}
# choose_menu_item N: clicks the N-th of the menu's four items.
choose_menu_item() {
  local menu x y width height
  menu=$(open_menu) || return 1
  read -r x y width height < <(geometry_of "$menu")
  xdotool mousemove "$((x + width / 2))" "$((y + height * (2 * $1 - 1) / 8))" \
    mousedown 1 sleep 0.1 mouseup 1
}
file_has_all() {
  local file=$1 text
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$file" || return 1
  done
}
echo "--- no display: a fatal report and code 101"
env -u DISPLAY XDG_CONFIG_HOME=$work/nodisplay "$app" >/dev/null 2>"$work/nodisplay.err" </dev/null
code=$?
check "no display ends with 101" test "$code" -eq 101
check "no display reports running failed" \
  grep -q '^error while running application: cannot open the display' "$work/nodisplay.err"

echo "--- first run"
start_app first a '{"storeValue":"kept-across-runs"}'
first=$app_pid
wait_until 30 has_probe_line first 'call version ok=true value="0.1.0"' ||
  { echo "the page never answered; stderr:"; cat "$work/first.err"; exit 1; }
wait_until 10 probe_matches first '^navigation ' 
wid=$(main_window "$first")
check "window main exists" test -n "$wid"
check "window is 1120x760" test "$(window_field "$wid" Width)x$(window_field "$wid" Height)" = 1120x760
check "window title is Wendrel" title_is "$wid" Wendrel
check "the embedded page is painted" wait_until 20 page_painted "$wid"
shot main-window "$wid"
check "the page comes from the embedded origin with its key" \
  probe_matches first '^loaded origin=wendrel://localhost key=20 marker=' 
check "the page rendered" probe_matches first '^navigation .* rendered=[1-9]' 
for expected in \
  'call wrong-key ok=false value="Call refused: invalid invoke key"' \
  'call refused-plugin ok=false value="Command plugin:window|show not allowed by ACL"' \
  'call refused-shortcut ok=false value="Command plugin:global-shortcut|register not allowed by ACL"' \
  'call unknown ok=false value="Command start_Engine not found"' \
  'call lone-surrogate ok=false value="Call refused: unreadable message: the escape \\ud800 is half of a surrogate pair without the other half"' \
  'call beyond-double ok=false value="Call refused: unreadable message: the number 1e400 is beyond the range of a double"' \
  'answer quotes ok=false same=true' \
  'answer backslashes ok=false same=true' \
  'answer line-separators ok=false same=true' \
  'answer portuguese ok=false same=true' \
  'answer large ok=false same=true' \
  'frame calls answered=0 handler=false' \
  'navigation origin=wendrel://localhost foreignFrameRan=false rendered=1' \
  'storage value=kept-across-runs'; do
  check "probe: $expected" has_probe_line first "$expected"
done

# Xvfb's OpenGL is Mesa's llvmpipe: the window paints without compositing and tells the page.
check "software OpenGL: the page is told, and draws no blurred backdrop" \
  wait_until 10 has_probe_line first 'paint renderer=software backdrop=none,none'

# The program runs itself again with the system's allocator in place of the web engine's, and
# keeps its process and its name; the engine's processes inherit the switch.
on_system_allocator() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qx 'Malloc=1'; }
every_process_on_system_allocator() {
  local pid
  [ "$(cat "/proc/$first/comm")" = wendrel ] || return 1
  for pid in "$first" $(pgrep -P "$first"); do
    on_system_allocator "$pid" || return 1
  done
}
check "the program and the web engine's processes run on the system's allocator" \
  every_process_on_system_allocator

echo "--- tray"
check "tray icon embedded in trayer" tray_icon_embedded
read -r tx ty < <(tray_icon_centre)
xdotool mousemove "$tx" "$ty"
sleep 0.3
xdotool mousemove "$((tx + 1))" "$ty"
wait_until 10 test -n "$(popup_window "$wid")"
tooltip=$(popup_window "$wid")
check "tooltip reads Wendrel" ocr_reads "$tooltip" Wendrel
xdotool mousemove 800 500
sleep 0.5
menu=$(open_menu)
shot tray-menu
check "menu opened on the right button" test -n "$menu"
if [ -n "$menu" ]; then
  shot tray-menu-only "$menu"
  ocr_window "$menu" >"$work/menu.txt"
  printf '%s\n' "Iniciar/Parar duplicação (Ctrl+Alt+S)" "Verificar atualizações" "Mostrar Wendrel" \
    "Sair" >"$work/menu.expected"
  check "menu texts in order" diff "$work/menu.expected" "$work/menu.txt"
fi
xdotool key Escape
sleep 0.3
choose_menu_item 1
check "toggle item reaches the page" wait_until 10 has_probe_line first "event wendrel://toggle count=1 marker=$(marker_of first)"
choose_menu_item 2
check "check-updates item reaches the page" wait_until 10 probe_matches first '^event wendrel://check-updates count=1 ' 

echo "--- global shortcut"
# The server repeats a held key after 200 ms, 30 times a second: a second's hold repeats it.
xset r on
xset r rate 200 30
sleep 1
before=$(count_probe_lines first 'event wendrel://toggle')
xdotool keydown ctrl+alt+s
sleep 1
xdotool keyup ctrl+alt+s
# The toggle may be slow to reach the page on a busy machine; any repeat would follow it soon.
wait_until 10 test "$(count_probe_lines first 'event wendrel://toggle')" -gt "$before"
sleep 1
after=$(count_probe_lines first 'event wendrel://toggle')
check "holding Ctrl+Alt+S for a second sends one toggle ($before -> $after)" test "$after" -eq "$((before + 1))"

echo "--- a second copy while the first holds the shortcut"
start_app second b '{}'
second=$app_pid
check "second copy reports the taken shortcut" wait_until 20 grep -q '^Atalho global indisponível: ' "$work/second.err"
check "second copy still opens its window" wait_until 20 main_window "$second"
check "second copy keeps running" kill -0 "$second"
kill "$second" 2>/dev/null
wait "$second" 2>/dev/null
sleep 0.5

echo "--- close hides, the tray brings it back with its page"
xdotool windowactivate "$wid" 2>/dev/null
wmctrl -i -c "$wid"
check "close hides the window" wait_until 10 is_unmapped "$wid"
check "the process goes on" kill -0 "$first"
shot after-close
check "right click opens the menu" open_menu
check "without showing the window" is_unmapped "$wid"
xdotool key Escape
sleep 0.3
click_tray 1
check "left click shows the hidden window" wait_until 10 is_mapped "$wid"
check "same document, no reload" test "$(count_probe_lines first '^loaded ')" -eq 1
choose_menu_item 1
check "page state kept (its listener counts on)" wait_until 10 has_probe_line first "event wendrel://toggle count=$((after + 1)) marker=$(marker_of first)"
wmctrl -i -c "$wid"
wait_until 10 is_unmapped "$wid"
choose_menu_item 3
check "Mostrar Wendrel shows the window" wait_until 10 is_mapped "$wid"
shot shown-again "$wid"

echo "--- geometry kept across runs"
xdotool windowsize "$wid" 1000 700
xdotool windowmove "$wid" 130 90
wait_until 10 geometry_settled "$wid" 1000 700
saved_geometry=$(geometry_of "$wid")
choose_menu_item 4
wait_exit "$first" 10
code=$?
check "Sair ends with 0" test "$code" -eq 0
check "no toolkit CRITICAL line while docked in trayer" no_toolkit_critical first
state_file=$work/profile-a/config/com.wendrel.app/.window-state.json
check "window state written" test -s "$state_file"
cp "$state_file" "$art/window-state-first.json" 2>/dev/null

start_app again a '{}'
again=$app_pid
wait_until 30 has_probe_line again 'call version ok=true value="0.1.0"'
wid=$(main_window "$again")
check "size and position restored ($saved_geometry)" wait_until 10 geometry_is "$wid" "$saved_geometry"
echo "     restored geometry: $(geometry_of "$wid")"
check "local storage kept across runs" has_probe_line again 'storage value=kept-across-runs'
shot restored "$wid"
wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
check "maximized by the window manager" wait_until 10 is_maximized "$wid"
sleep 0.5
wmctrl -i -c "$wid"
wait_until 10 is_unmapped "$wid"
choose_menu_item 4
wait_exit "$again" 10
code=$?
check "Sair while hidden ends with 0" test "$code" -eq 0
check "hidden state written" grep -q '"visible": false' "$state_file"
check "maximized state written with the normal size kept" \
  file_has_all "$state_file" '"maximized": true' '"width": 1000' '"height": 700'

echo "--- hidden at quit is shown at the next start; Sair while an engine runs"
pacat --playback --raw --format=float32le --rate=48000 --channels=2 /dev/zero &
player=$!
started_pids+=("$player")
start_app engine a '{"startEngine":"pacat"}'
engine=$app_pid
check "engine started from the page" wait_until 30 has_probe_line engine 'engine running=true outputs=3'
wid=$(main_window "$engine")
check "a window hidden at quit is shown" wait_until 10 is_mapped "$wid"
check "and maximized again" wait_until 10 is_maximized "$wid"
shot engine-running "$wid"
choose_menu_item 4
wait_exit "$engine" 10
code=$?
check "Sair while the engine runs ends with 0 at once" test "$code" -eq 0
kill "$player" "$engine" 2>/dev/null

echo "--- no tray host: a close minimises"
trayer_pid=$(sed -n 3p "$work/session/pids")
kill "$trayer_pid" 2>/dev/null
sleep 0.5
start_app notray c '{}'
notray=$app_pid
wait_until 30 has_probe_line notray 'call version ok=true value="0.1.0"'
wid=$(main_window "$notray")
wmctrl -i -c "$wid"
check "close without a tray minimises" wait_until 10 is_iconic "$wid"
kill "$notray" 2>/dev/null

cp "$work"/*.err "$art/" 2>/dev/null
echo "desktop: $failures failed; screenshots in $art"
[ "$failures" -eq 0 ]
