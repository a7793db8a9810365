#!/usr/bin/env bash
# Builds the editor and starts it, on the given picture or on the built-in sample photo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
build_dir="${VANTREL_BUILD_DIR:-$root/build}"
exe="$build_dir/app/VantrelImageEditor"
if [ ! -x "$exe" ]; then
  echo "Built the engine libraries. The editor window is not part of the program yet, so there is nothing to start."
  exit 0
fi
exec "$exe" "$@"
