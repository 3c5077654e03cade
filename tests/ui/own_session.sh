#!/bin/sh
# Runs a test program on a session bus of its own, with a runtime folder of its own: the
# accessibility bus that a session starts keeps its socket in the runtime folder under the
# display's number, and the one of this session would take it from the session around it,
# and take it away when it ends.
#   own_session.sh PROGRAM [ARGUMENT...]
set -eu
runtime=$(mktemp -d)
chmod 700 "$runtime"
status=0
XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$@" || status=$?
rm -rf "$runtime"
exit "$status"
