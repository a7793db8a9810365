#!/usr/bin/env bash
# Builds everything and runs every test, builds the Debian package and checks it with lintian,
# then runs the suite again under AddressSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QT_QPA_PLATFORM=offscreen

bash "$root/scripts/build.sh" -DVANTREL_BUILD_TESTS=ON
build_dir="${VANTREL_BUILD_DIR:-$root/build}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300

# The package from the same build (half a minute: the install, dpkg-shlibdeps, lintian).
bash "$root/scripts/package.sh"

# The readers take files from outside: the same tests again with memory errors made fatal.
asan_dir="${VANTREL_ASAN_BUILD_DIR:-$root/build-asan}"
VANTREL_BUILD_DIR="$asan_dir" bash "$root/scripts/build.sh" -DVANTREL_BUILD_TESTS=ON -DVANTREL_ASAN=ON \
  -DVANTREL_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0:abort_on_error=1 \
  ctest --test-dir "$asan_dir" --output-on-failure --parallel "$(nproc)" --timeout 600
