#!/usr/bin/env bash
# Makes the Debian package from a build and runs Debian's checks on it, as script/package does.
#   debian_checks.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source=$1 build=$2 work=$3
# shellcheck source=tests/package/make_package.sh
source "$(dirname "$0")/make_package.sh"
make_package "$build" "$work"
"$source/script/check-package" "$deb" "$build"
