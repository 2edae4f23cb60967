# Shared by the desktop tests (sourced): the virtual desktop, checks, deadlines, the page
# probe's report and the program's start with user folders of its own. The sourcing script sets
# root, here, app, art and work, and defines shot NAME (a screenshot into the artifacts).

failures=0
started_pids=()

cleanup() {
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  "$root/scripts/desktop-session" stop "$work/session" >/dev/null 2>&1 || true
}

# Always a display, a session bus and an audio server of our own, whatever the machine has;
# all stopped when the test ends.
start_desktop_session() {
  trap cleanup EXIT
  unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER DBUS_SESSION_BUS_ADDRESS PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE
  export PULSE_RUNTIME_PATH="$work/no-user-server"
  eval "$("$root/scripts/desktop-session" start "$work/session")" || exit 1
  started_pids+=($(cat "$work/session/pids"))
}

check() {
  local name=$1
  shift
  if "$@" >/dev/null; then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name (screen: failed-$failures.png)"
    shot "failed-$failures"
  fi
}

wait_until() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

probe_lines() { grep -a 'wendrel-probe: ' "$work/$1.err" | sed 's/.*wendrel-probe: //'; }
has_probe_line() { probe_lines "$1" | grep -qxF -- "$2"; }
count_probe_lines() { probe_lines "$1" | grep -c -- "$2"; }
probe_matches() { probe_lines "$1" | grep -q -- "$2"; }
marker_of() { probe_lines "$1" | sed -n 's/^loaded .*marker=//p' | head -1; }
# The toolkit reports its own faults (an unbalanced freeze of a window, a bad call) as CRITICAL lines.
no_toolkit_critical() { ! grep -qE '(Gdk|Gtk|GLib-GObject)-CRITICAL' "$work/$1.err"; }
page_answered() { has_probe_line "$1" 'call version ok=true value="0.1.0"'; }

# start_app NAME PROFILE PROBE_CONFIG_JSON [VARIABLE=VALUE...]: runs the program with its own
# user folders and the given environment; its pid in app_pid, its output in $work/NAME.{out,err}.
start_app() {
  local name=$1 profile=$work/profile-$2 probe=$3
  shift 3
  mkdir -p "$profile/run"
  chmod 700 "$profile/run"
  { echo "window.__WENDREL_PROBE__ = $probe;"; cat "$here/page_probe.js"; } >"$work/$name.probe.js"
  env XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" \
    XDG_CACHE_HOME="$profile/cache" XDG_RUNTIME_DIR="$profile/run" \
    WENDREL_DEBUG_PAGE_SCRIPT="$work/$name.probe.js" "$@" \
    "$app" >"$work/$name.out" 2>"$work/$name.err" </dev/null &
  app_pid=$!
  started_pids+=("$app_pid")
}

process_gone() { ! kill -0 "$1" 2>/dev/null; }
# wait_exit PID SECONDS: the exit code of a started process that ends within the deadline.
wait_exit() {
  local pid=$1 seconds=$2
  wait_until "$seconds" process_gone "$pid" || return 1
  wait "$pid"
}

# The program's main window on the X display: the top-level of its process titled "Wendrel" larger than a leader.
main_window() {
  local pid=$1 id
  for id in $(xdotool search --pid "$pid" --name '^Wendrel$' 2>/dev/null); do
    if [ "$(window_field "$id" Width)" -gt 100 ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
# Without an id xwininfo waits for a click on a window, holding the pointer: no menu could open.
window_field() {
  [ -n "$1" ] || return 1
  xwininfo -id "$1" 2>/dev/null | awk -F': *' -v f="$2" '$1 ~ f {print $2; exit}'
}
is_mapped() { [ "$(window_field "$1" 'Map State')" = IsViewable ]; }
is_unmapped() { [ "$(window_field "$1" 'Map State')" = IsUnMapped ]; }
# The XEmbed tray icon, shown in trayer's panel.
tray_icon_embedded() {
  xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ {panel = 1; next}
    panel && /\("main" "main"\)/ {split($5, s, "[x+]"); if (s[1] > 1 && s[2] > 1) found = 1}
    END {exit !found}'
}

# The sink of each playback stream of process PID, one line each: the streams whose own process
# id or whose client's is PID (PipeWire's PulseAudio server puts a native PipeWire client's on
# the client).
program_sink_inputs() {
  local clients
  clients=$(pactl list clients | awk -v pid="$1" '/^Client #/ {sub(/#/, "", $2); client = $2}
    /application.process.id = / {gsub(/"/, "", $3); if ($3 == pid) print client}' | paste -sd ' ')
  pactl list sink-inputs | awk -v pid="$1" -v clients=" $clients " '
    function flush() { if (sink != "" && (own || index(clients, " " client " "))) print sink }
    /^Sink Input #/ {flush(); sink = ""; client = ""; own = 0}
    /^\tClient: / {client = $2}
    /^\tSink: / {sink = $2}
    /application.process.id = / {gsub(/"/, "", $3); if ($3 == pid) own = 1}
    END {flush()}'
}
