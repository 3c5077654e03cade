#!/usr/bin/env bash
# Puts the Debian package on this machine for the tests of the installed program, and takes
# it off again.
#   system_package.sh install BUILD_DIR WORK_DIR   makes the package from BUILD_DIR, checks
#                                                  its dependencies, installs it
#   system_package.sh remove                       purges it
# Installing changes the machine, so it needs root; without root both steps are skipped.
set -euo pipefail
skipped=77
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing a package needs root" >&2
  exit "$skipped"
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run holding the lock gets a minute, not forever.
apt=(timeout 300 apt-get -y -q -o DPkg::Lock::Timeout=60)

case "$1" in
install)
  # shellcheck source=tests/package/make_package.sh
  source "$(dirname "$0")/make_package.sh"
  make_package "$2" "$3"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  # The libraries the program links, and the suffix list that libpsl reads, must come with it;
  # a package that names none of them installs and then fails to start.
  for library in libgtkmm-4.0-0 libwebkitgtk-6.0-4 libpcre2-8-0 libpsl5 publicsuffix; do
    [[ ",$depends," =~ [\ ,]$library[\ ,] ]] ||
      { echo "the package does not depend on $library" >&2; exit 1; }
  done
  # apt reads a local package only by a path with a slash in it.
  cd "$(dirname "$deb")"
  "${apt[@]}" install ./"$(basename "$deb")"
  dpkg-query -W -f='${Status}\n' nuvra | grep -qx 'install ok installed'
  ;;
remove)
  if dpkg-query -W nuvra >/dev/null 2>&1; then
    "${apt[@]}" remove --purge nuvra
  fi
  if dpkg-query -W -f='${Status}\n' nuvra 2>/dev/null | grep -qx 'install ok installed' ||
     [[ -e /usr/bin/nuvra ]]; then
    echo "the package is still on the machine" >&2
    exit 1
  fi
  ;;
*)
  echo "usage: $0 install BUILD_DIR WORK_DIR | remove" >&2
  exit 2
  ;;
esac
