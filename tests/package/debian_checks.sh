#!/usr/bin/env bash
# Makes the Debian package from a build and runs Debian's checks on it, as script/package does.
#   debian_checks.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
timeout 300 cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/nuvra_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "no single package in $work" >&2; exit 1; }
"$source/script/check-package" "${debs[0]}" "$build"
