#!/usr/bin/env bash
# Builds the Debian package (build/package/*.deb) and checks it with lintian.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh"
build_dir="${VANTREL_BUILD_DIR:-$root/build}"

rm -f "$build_dir"/package/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/package/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package" >&2; exit 1; }
deb="${debs[0]}"

# The package carries the program's version: the one its AppStream metadata (and so the
# program, which the installation test compares with it) has.
version=$(dpkg-deb -f "$deb" Version)
release=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - --wildcards './usr/share/metainfo/*.metainfo.xml' |
          sed -n 's/.*<release version="\([^"]*\)".*/\1/p')
if [ "$version" != "$release" ]; then
  echo "package version $version is not the program's version $release" >&2
  exit 1
fi

lintian --fail-on error,warning "$deb"
echo "$deb"
