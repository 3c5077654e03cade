#!/usr/bin/env bash
# Runs one display test in a session of its own: a private home, an Xvfb display that no
# other test has, a session bus, and through it an accessibility bus. All of them end with
# the test. Every display test runs under this (CTest starts it), so tests can run side by
# side: no two windows share a screen and no two tests share a bus.
#
#   display_session.sh COMMAND [ARGS...]
#
# Listing a test program's tests needs none of this: the build does it.
set -euo pipefail

# All in one function, read whole before it runs: bash reads a script as it goes, and an
# edit to this file while tests run would reach the sessions already started.
main() {
  for arg in "$@"; do
    [[ "$arg" == --gtest_list_tests ]] && exec "$@"
  done

  here=$(cd "$(dirname "$0")" && pwd)
  # shellcheck source=script/lib.sh
  source "$here/../../script/lib.sh"
  lib_name="display_session.sh"

  export LC_ALL=C.UTF-8
  use_private_home
  unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
  start_own_xvfb 1280x1024x24

  # dbus-run-session ends the bus when the test ends; the accessibility bus, which the bus
  # starts when GTK first asks for it, ends with it.
  command -v dbus-run-session >/dev/null ||
    { echo "$lib_name: dbus-run-session is missing (script/setup test installs it)" >&2; exit 1; }
  status=0
  dbus-run-session -- "$@" || status=$?
  exit "$status"
}

main "$@"
