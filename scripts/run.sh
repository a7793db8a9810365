#!/usr/bin/env bash
# Builds the editor and starts it, on the given picture or on the built-in sample photo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
build_dir="${VANTREL_BUILD_DIR:-$root/build}"
exe="$build_dir/app/VantrelImageEditor"
if [ "$#" -eq 0 ]; then
  exec "$exe" --sample
fi
exec "$exe" "$@"
