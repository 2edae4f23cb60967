#!/usr/bin/env bash
# The per-user installer that scripts/package makes, signs and names in the update manifest:
# what it installs and where, what it leaves alone, and what it refuses (a damaged archive, an
# unwritable folder, a full disk) without harming the installation in place, also when it is
# killed while it writes.
#   user_installer.test.sh <release build dir> <artifacts dir>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
build=$1
artifacts=$2
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/wendrel-run.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # name, command...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
"$root/scripts/package" --only run --build "$build" --key "$work/key.sec" \
  --url https://updates.example/files --notes "Notas" "$work/out"
run=$(ls "$work/out"/wendrel-*-linux-x86_64.run)
version=$(sed -n 's/^WENDREL_VERSION:STRING=//p' "$build/CMakeCache.txt")
check "the installer is named wendrel-<version>-linux-x86_64.run" \
  test "$(basename "$run")" = "wendrel-$version-linux-x86_64.run"
check "its signature verifies with the release key" \
  minisign -V -q -p "$work/key.pub" -m "$run" -x "$run.minisig"
manifest_names_it() {
  node -e '
    const [file, url, signature, version] = process.argv.slice(1);
    const m = JSON.parse(require("fs").readFileSync(file, "utf8"));
    const entry = m.platforms["linux-x86_64"];
    process.exit(m.version === version && entry.url === url && entry.signature === signature ? 0 : 1);' \
    "$work/out/latest.json" "https://updates.example/files/$(basename "$run")" \
    "$(base64 -w0 "$run.minisig")" "$version"
}
check "the manifest offers it under linux-x86_64 with its signature" manifest_names_it

files_of() {  # home [data dir]
  local data=${2:-$1/.local/share}
  echo "$1/.local/bin/wendrel"
  echo "$data/applications/com.wendrel.app.desktop"
  echo "$data/metainfo/com.wendrel.app.metainfo.xml"
  for size in 32x32 128x128 256x256; do echo "$data/icons/hicolor/$size/apps/com.wendrel.app.png"; done
}
# The user's state: the window-state file and the page's storage.
make_state() {
  mkdir -p "$1/.config/com.wendrel.app" "$1/.local/share/com.wendrel.app/localstorage"
  echo '{"main":{"x":1,"y":2,"width":1000,"height":700}}' >"$1/.config/com.wendrel.app/.window-state.json"
  echo 'profiles' >"$1/.local/share/com.wendrel.app/localstorage/file__0.localstorage"
}
fingerprint() { (cd "$1" && find . -type f ! -name '*.log' | sort | xargs -r sha256sum); }
state_of() { (cd "$1" && sha256sum .config/com.wendrel.app/.window-state.json \
  .local/share/com.wendrel.app/localstorage/file__0.localstorage); }
install_into() {  # home, log, [variable=value...]: the installer's exit code
  local home=$1 log=$2
  shift 2
  set +e
  env -u XDG_DATA_HOME HOME="$home" "$@" sh "$run" >"$log" 2>&1
  local code=$?
  set -e
  return $code
}
no_pending_files() { [ -z "$(find "$1" -name '.*.wendrel-new' -o -name '.wendrel-install')" ]; }

# A first install, then one over an older installation, keep the user's state.
home=$work/fresh
mkdir -p "$home"
make_state "$home"
before=$(state_of "$home")
check "a first install succeeds" install_into "$home" "$work/fresh.log"
check "it prints every file it installed" \
  sh -c "for f in $(files_of "$home" | tr '\n' ' '); do grep -qxF \"  \$f\" '$work/fresh.log' || exit 1; done"
check "the program is executable" test -x "$home/.local/bin/wendrel"
check "the menu starts it by its full path" \
  grep -qxF "Exec=\"$home/.local/bin/wendrel\"" "$home/.local/share/applications/com.wendrel.app.desktop"
check "the installed desktop entry is valid" \
  desktop-file-validate "$home/.local/share/applications/com.wendrel.app.desktop"
echo "an older program" >"$home/.local/bin/wendrel"
echo "<component/>" >"$home/.local/share/metainfo/com.wendrel.app.metainfo.xml"
check "an install over an older one succeeds" install_into "$home" "$work/again.log"
replaced() {
  head -c 4 "$home/.local/bin/wendrel" | grep -q ELF &&
    grep -q '<id>com.wendrel.app</id>' "$home/.local/share/metainfo/com.wendrel.app.metainfo.xml"
}
check "it replaces the older files" replaced
check "it leaves no pending copies" no_pending_files "$home"
check "the user's state is untouched" test "$(state_of "$home")" = "$before"

xdg=$work/xdg
mkdir -p "$xdg"
install_into "$xdg" "$work/xdg.log" XDG_DATA_HOME="$xdg/data" || true
check "XDG_DATA_HOME is followed" \
  sh -c "for f in $(files_of "$xdg" "$xdg/data" | tr '\n' ' '); do test -f \"\$f\" || exit 1; done"
check "nothing goes to ~/.local/share then" test ! -e "$xdg/.local/share"

# What it refuses: each case has an installation in place that must stay as it was.
damage() {  # a copy of the installer with its last byte changed, or cut short
  local copy=$work/$1.run
  cp "$run" "$copy"
  if [ "$1" = damaged ]; then
    local size
    size=$(stat -c %s "$copy")
    printf '\x55' | dd of="$copy" bs=1 seek=$((size - 100)) conv=notrunc status=none
  else
    truncate -s -4096 "$copy"
  fi
  echo "$copy"
}
refuses() {  # case, expected text, command... (run with $home set to an installed home)
  local name=$1 text=$2
  shift 2
  local log=$work/$name.log before_files
  before_files=$(fingerprint "$home")
  set +e
  "$@" >"$log" 2>&1
  local code=$?
  set -e
  cp "$log" "$artifacts/refused-$name.log"
  if [ $code -eq 0 ]; then echo "     $name: exit code 0"; return 1; fi
  if ! grep -q "$text" "$log"; then echo "     $name: said: $(cat "$log")"; return 1; fi
  if [ "$(fingerprint "$home")" != "$before_files" ]; then echo "     $name: the installation changed"; return 1; fi
  echo "     $name: $(head -1 "$log")"
}
home=$work/refusals
mkdir -p "$home"
make_state "$home"
install_into "$home" "$work/refusals-first.log"
check "a damaged archive is refused" \
  refuses damaged 'danificado' env HOME="$home" sh "$(damage damaged)"
check "an installer cut short is refused" \
  refuses cut 'danificado' env HOME="$home" sh "$(damage cut)"

# Unwritable for a user that is not root (root writes anywhere).
nobody_home=$work/nobody
mkdir -p "$nobody_home/.local/share"
chown -R 65534:65534 "$nobody_home"
mkdir -p "$nobody_home/.local/bin"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$nobody_home" "$@"; }
home=$nobody_home
check "an unwritable folder is refused" refuses unwritable 'não é possível gravar na pasta' as_nobody sh "$run"

# A disk with room for one installation and not for a second copy beside it: a tmpfs in a mount
# namespace of its own, so that nothing outside this test sees it.
installed_kib=$(sed -n "s/^installed_kib='\([0-9]*\)'$/\1/p" "$run")
small_disk() {
  local disk=$work/small
  mkdir -p "$disk"
  unshare -m sh -c '
    mount -t tmpfs -o "size=$3k" tmpfs "$1" || exit 99
    HOME=$1 sh "$2" >"$1.first.log" 2>&1 || { cat "$1.first.log"; exit 98; }
    (cd "$1" && find . -type f | sort | xargs sha256sum) >"$1.before"
    HOME=$1 sh "$2"
    code=$?
    (cd "$1" && find . -type f | sort | xargs sha256sum) >"$1.after"
    exit $code' sh "$disk" "$run" $((installed_kib * 5 / 2 + 1100))
}
set +e
small_disk >"$work/full.log" 2>&1
code=$?
set -e
if [ $code -eq 99 ]; then
  echo "FAIL a full disk: this machine cannot mount a tmpfs in a mount namespace"
  failures=$((failures + 1))
else
  cp "$work/full.log" "$artifacts/refused-full-disk.log"
  echo "     full disk: $(head -1 "$work/full.log")"
  check "a full disk is refused" test $code -ne 0 -a $code -ne 98
  check "it says so" grep -q 'espaço em disco insuficiente' "$work/full.log"
  check "the installation on it stays as it was" cmp -s "$work/small.before" "$work/small.after"
fi

# Killed while it writes, at several moments: every installed file is either the older one or
# the new one, whole; the next install finishes the job.
home=$work/killed
mkdir -p "$home"
install_into "$home" "$work/killed-first.log"
fingerprint "$home" >"$work/new.sums"
whole() {
  local line
  while read -r line; do
    grep -qxF "$line" "$work/old.sums" || grep -qxF "$line" "$work/new.sums" || return 1
  done < <(fingerprint "$home" | grep -v '\.wendrel-new\|\.wendrel-install/')
}
for delay in 0 0.2 0.4 0.6 0.8 1; do
  echo "an older program" >"$home/.local/bin/wendrel"
  fingerprint "$home" >"$work/old.sums"
  # In a process group of its own, killed whole as a power cut would: its pipelines are
  # processes of their own.
  setsid env HOME="$home" sh "$run" >/dev/null 2>&1 &
  installer=$!
  sleep "$delay"
  kill -KILL -- "-$installer" 2>/dev/null || true
  wait "$installer" 2>/dev/null || true
  while kill -0 -- "-$installer" 2>/dev/null; do sleep 0.05; done
  check "killed after ${delay}s: each file is the older or the new one, whole" whole
  echo "     killed after ${delay}s: $(grep -c -xFf "$work/new.sums" <(fingerprint "$home")) of 6 files new," \
    "$(find "$home" -name '.*.wendrel-new' | wc -l) pending copies left"
done
check "the next install completes" install_into "$home" "$work/killed-last.log"
check "and leaves no pending copies" no_pending_files "$home"
check "the installed files are the new ones" test "$(fingerprint "$home")" = "$(cat "$work/new.sums")"

# As the updater runs it: after the given process has ended, the installed program is started,
# also after a refused install (the previous one then). Without a display the program ends at
# once; it is stopped by its pid all the same.
restarts_after() {  # installer, expected text
  local waited_for log=$work/restart.log started
  sleep 30 &
  waited_for=$!
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" sh "$1" --restart-after "$waited_for" >"$log" 2>&1 &
  local installer=$!
  sleep 1
  if ! kill -0 "$installer" 2>/dev/null; then echo "     did not wait for process $waited_for"; return 1; fi
  kill "$waited_for"
  wait "$waited_for" 2>/dev/null || true
  wait "$installer" || true
  started=$(sed -n 's/^Wendrel iniciado: .* (processo \([0-9]*\))$/\1/p' "$log")
  [ -z "$started" ] || kill "$started" 2>/dev/null || true
  grep -q "$2" "$log" && grep -qxF "Wendrel iniciado: $home/.local/bin/wendrel (processo $started)" "$log"
}
home=$work/killed
check "--restart-after waits, installs and starts the program" restarts_after "$run" "instalado"
check "--restart-after starts the previous program when the install is refused" \
  restarts_after "$work/damaged.run" "danificado"

home=$work/fresh
uninstall() { env HOME="$home" sh "$run" --uninstall >"$work/uninstall.log" 2>&1; }
check "--uninstall succeeds" uninstall
check "it removes every installed file" \
  sh -c "for f in $(files_of "$home" | tr '\n' ' '); do test ! -e \"\$f\" || exit 1; done"
check "it keeps the user's state" test "$(state_of "$home")" = "$before"
[ $failures -eq 0 ]
