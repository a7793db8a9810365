#!/usr/bin/env bash
# Installs the dependencies, configures and builds. Used by run.sh and test.sh.
# Usage: scripts/build.sh [extra cmake -D options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

build_dir="${VANTREL_BUILD_DIR:-$root/build}"
# Compiler cache entries that do not depend on where the checkout lies: a fresh clone elsewhere
# (as the test run of a submission uses) finds what an earlier build compiled.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR="$werror" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
