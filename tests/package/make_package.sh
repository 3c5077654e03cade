# shellcheck shell=bash
# Sourced by the package tests: makes the Debian package from a build into a fresh folder.
#   make_package BUILD_DIR WORK_DIR    sets $deb to the one package made
make_package() {
  local build=$1 work=$2
  rm -rf "$work"
  mkdir -p "$work"
  timeout 300 cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
    { cat "$work/cpack.log" >&2; exit 1; }
  local debs=("$work"/nuvra_*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "no single package in $work" >&2; exit 1; }
  deb=${debs[0]}
}
