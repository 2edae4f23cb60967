#!/usr/bin/env bash
# The page's web process dies while the duplication runs: the program (debug build) on a virtual
# desktop of its own with the private audio server, a tone playing, the duplication started from
# the page, then the web process killed by its process id. The duplication must stop, the page
# come back, and Ctrl+Alt+S start the last run again.
# Usage: page_lost.test.sh <wendrel executable> <artifacts folder>
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
app=${1:?usage: page_lost.test.sh <wendrel> <artifacts>}
art=${2:?usage: page_lost.test.sh <wendrel> <artifacts>}
mkdir -p "$art"
work=$(mktemp -d "${TMPDIR:-/tmp}/wendrel-page-lost.XXXXXX")
shot() { import -window "${2:-root}" "$art/page-lost-$1.png" 2>/dev/null; }
. "$here/desktop_test_lib.sh"
trap 'exit 130' INT TERM
start_desktop_session

loaded_count() { probe_lines app | grep -c '^loaded '; }
last_marker() { probe_lines app | sed -n 's/^loaded .*marker=//p' | tail -1; }
page_painted() {
  import -window "$wid" "$work/painted.png" 2>/dev/null &&
    [ "$(convert "$work/painted.png" -format '%[fx:standard_deviation>0.05]' info:)" = 1 ]
}
# The web processes started by the program: its children named so.
web_processes() {
  local child
  for child in $(cat /proc/"$app_pid"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$child"/comm 2>/dev/null)" = WebKitWebProces ] && echo "$child"
  done
}
# Playback streams of the program on the audio server: one per output it duplicates to.
duplicated_outputs() { program_sink_inputs "$app_pid" | wc -l; }
duplicating() { [ "$(duplicated_outputs)" -gt 0 ]; }
not_duplicating() { [ "$(duplicated_outputs)" -eq 0 ]; }
page_reloaded() { [ "$(loaded_count)" -ge 2 ] && [ "$(last_marker)" != "$first_marker" ]; }
toggle_reached() { probe_lines app | grep -qx "event wendrel://toggle count=1 marker=$(last_marker)"; }
process_alive() { kill -0 "$app_pid" 2>/dev/null; }
# At least N pages, one after the other, have subscribed to the toggle event.
pages_listening() { [ "$(probe_lines app | grep -c '^listening wendrel://toggle ok=true')" -ge "$1" ]; }
new_web_process() { [ -n "$(web_processes)" ] && [ "$(web_processes | head -1)" != "$web" ]; }
outputs_back() { [ "$(duplicated_outputs)" -eq "$running_outputs" ]; }

sox -q -n -t pulseaudio alto_falantes synth 3600 sine 440 vol 0.2 >/dev/null 2>&1 &
started_pids+=($!)
start_app app main {}

wait_until 90 pages_listening 1 ||
  { echo "the page never answered; stderr:"; cat "$work/app.err"; exit 1; }
first_marker=$(last_marker)
check "the main window is shown" wait_until 30 main_window "$app_pid"
wid=$(main_window "$app_pid")
check "the page is painted" wait_until 60 page_painted

echo "--- the duplication started from the page"
# The tone is the chosen application and the default output is ticked: the page's start button.
left=$(window_field "$wid" 'Absolute upper-left X')
top=$(window_field "$wid" 'Absolute upper-left Y')
start_clicked() {
  xdotool mousemove $((left + 987)) $((top + 709)) mousedown 1 sleep 0.1 mouseup 1
  wait_until 10 duplicating
}
check "the duplication runs" wait_until 60 start_clicked
running_outputs=$(duplicated_outputs)

echo "--- the web process killed by its id"
web=$(web_processes | head -1)
check "a web process runs under the program" test -n "$web"
[ -z "$web" ] || kill -KILL "$web"
check "the program reports the lost page" \
  wait_until 20 grep -q "^The page's web process ended (crashed); loading the page again$" "$work/app.err"
check "the duplication stops" wait_until 20 not_duplicating
check "the page loads again" wait_until 60 page_reloaded
check "in a new web process" wait_until 10 new_web_process
check "and paints" wait_until 30 page_painted
check "the program goes on" process_alive
import -window "$wid" "$art/page-lost-reloaded.png" 2>/dev/null

echo "--- Ctrl+Alt+S starts the last run again"
wait_until 30 pages_listening 2
# The page reads its lists after loading; give it the moment a user would take.
sleep 2
xdotool key ctrl+alt+s
check "the shortcut reaches the new page" wait_until 10 toggle_reached
check "the last run plays again on its outputs ($running_outputs)" wait_until 20 outputs_back
import -window "$wid" "$art/page-lost-restarted.png" 2>/dev/null

cp "$work/app.err" "$art/page-lost.err" 2>/dev/null
echo "page lost: $failures failed"
[ "$failures" -eq 0 ]
