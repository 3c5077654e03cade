# shellcheck shell=bash
# Shared by the scripts: a scratch folder removed on exit, a private home inside it, and an
# Xvfb display. Source it after `cd` to the tree's root; it sets the EXIT trap itself.

lib_name="script/${0##*/}"
lib_xvfb_pid=
scratch=

lib_cleanup() {
  if [[ -n "$lib_xvfb_pid" ]]; then kill "$lib_xvfb_pid" 2>/dev/null || true; fi
  if [[ -n "$scratch" ]]; then rm -rf "$scratch"; fi
}
trap lib_cleanup EXIT

# Sets $scratch to a fresh folder, removed when the script ends.
make_scratch() {
  if [[ -z "$scratch" ]]; then scratch=$(mktemp -d); fi
}

# HOME and every XDG folder in the scratch folder, so nothing reaches the real user's files.
use_private_home() {
  make_scratch
  export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
  export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
  export XDG_RUNTIME_DIR="$scratch/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  # GLib refuses a runtime folder that others may read.
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Starts Xvfb on the first free display from FIRST to LAST with the screen SIZE (e.g.
# 1280x1024x24) and exports DISPLAY. Ends the script with a message when none starts.
start_xvfb() {
  local first=$1 last=$2 size=$3 n log
  command -v Xvfb >/dev/null || { echo "$lib_name: Xvfb is missing (script/setup test installs it)" >&2; exit 1; }
  make_scratch
  log="$scratch/xvfb.log"
  for n in $(seq "$first" "$last"); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 "$size" -nolisten tcp >"$log" 2>&1 &
    lib_xvfb_pid=$!
    for _ in $(seq 50); do
      # The socket is ours only when the display's lock names our server: scripts that
      # start at the same moment all find the number free, the first server takes it, and
      # the others would run their windows on its screen, one over the other.
      if [[ -e /tmp/.X11-unix/X$n && "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" == "$lib_xvfb_pid" ]]; then
        export DISPLAY=":$n"
        return 0
      fi
      kill -0 "$lib_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$lib_xvfb_pid" 2>/dev/null; then
      kill "$lib_xvfb_pid" 2>/dev/null || true
      lib_xvfb_pid=
      echo "$lib_name: Xvfb on :$n did not open its socket within 5 s" >&2
      sed 's/^/  /' "$log" >&2
      exit 1
    fi
    # It ended at once: most often another program took the number first. Try the next.
    lib_xvfb_pid=
  done
  echo "$lib_name: Xvfb did not start on any display from :$first to :$last" >&2
  sed 's/^/  /' "$log" >&2 2>/dev/null || true
  exit 1
}

# Starts Xvfb on a display number that the server itself finds free, with the screen SIZE,
# and exports DISPLAY. The server names the number only once it holds the display's lock and
# listens on it, so two of these that start at the same moment never share a screen. Ends
# the script with a message when it does not start.
start_own_xvfb() {
  local size=$1 log number
  command -v Xvfb >/dev/null || { echo "$lib_name: Xvfb is missing (script/setup test installs it)" >&2; exit 1; }
  make_scratch
  log="$scratch/xvfb.log" number="$scratch/xvfb.display"
  : >"$number"
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$number" >"$log" 2>&1 &
  lib_xvfb_pid=$!
  # A busy machine can take some seconds to start it.
  for _ in $(seq 300); do
    if [[ -s "$number" ]]; then
      DISPLAY=":$(tr -d ' \n' <"$number")"
      export DISPLAY
      return 0
    fi
    kill -0 "$lib_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$lib_xvfb_pid" 2>/dev/null || true
  lib_xvfb_pid=
  echo "$lib_name: Xvfb did not take a display within 30 s" >&2
  sed 's/^/  /' "$log" >&2
  exit 1
}

# A display for the GTK programs: the one given, or an Xvfb server of our own.
need_display() {
  if [[ -z "${DISPLAY:-}" ]]; then start_xvfb 90 140 1280x1024x24; fi
}
