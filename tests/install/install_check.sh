#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks it as a desktop sees it: every file is in
# place, the menu entry and the AppStream metadata validate, and the installed program, started
# offscreen by its menu entry's command on a photo and with --sample, finds its stamps and its
# sample photo in the installation, reports the version the metadata carries, and closes.
# Usage: install_check.sh BUILD_DIR APP_ID PACKAGE_NAME
set -euo pipefail
build="$1" id="$2" package="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
data="$prefix/share/$package"

for f in bin/VantrelImageEditor "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$id.svg" share/man/man1/VantrelImageEditor.1.gz \
         "share/doc/$package/copyright" "share/$package/sample/sample.jpg"; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "the ${size}x${size} icon has another size"
done
stamps=$(find "$data/ObjectShoebox" -name '*.png' | sort)
[ -n "$stamps" ] || fail "no Object Shoebox stamps installed"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$prefix/share/metainfo/$id.metainfo.xml")
[ -n "$release" ] || fail "no release version in the metadata"

# A home of its own, so that nothing of the user's is read or changed.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
       XDG_CACHE_HOME="$work/home/cache" QT_QPA_PLATFORM=offscreen PATH="$prefix/bin:$PATH"
mkdir -p "$HOME"

# check_report REPORT DOCUMENT: the program found the installed stamps, opened DOCUMENT (its
# picture turned upright as its camera data says) and has the metadata's version.
check_report() {
  local report="$1" document="$2"
  [ -f "$report" ] || fail "the program wrote no report (it did not start or did not close)"
  [ "$(sed -n 's/^version=//p' "$report")" = "$release" ] || fail "program version is not the metadata's $release: $(cat "$report")"
  [ "$(sed -n 's/^document=//p' "$report")" = "$document" ] || fail "opened another document than $document: $(cat "$report")"
  [ "$(sed -n 's/^picture=//p' "$report")" = "$(convert "$document" -auto-orient -format '%wx%h' info:)" ] ||
    fail "the picture was not read: $(cat "$report")"
  [ "$(sed -n 's/^stamp=//p' "$report" | sort)" = "$stamps" ] || fail "the shoebox does not list the installed stamps: $(cat "$report")"
}

# The built-in sample photo: a copy in the user's data folder, equal to the installed one.
VANTREL_TEST_STARTUP_REPORT="$work/sample.txt" timeout 120 VantrelImageEditor --sample ||
  fail "the installed program failed or did not close (exit status $?)"
sample=$(sed -n 's/^document=//p' "$work/sample.txt")
case "$sample" in "$XDG_DATA_HOME"/*) ;; *) fail "the sample is not opened from the user's data folder: $sample" ;; esac
cmp -s "$sample" "$data/sample/sample.jpg" || fail "the opened sample is not the installed one"
check_report "$work/sample.txt" "$sample"

# "Open with": the menu entry's command with a photo (a name with a blank) for %f.
photo="$work/photos/site photo.jpg"
mkdir -p "$work/photos"
cp "$data/sample/sample.jpg" "$photo"
read -r -a command <<<"$(sed -n 's/^Exec=//p' "$prefix/share/applications/$id.desktop")"
for i in "${!command[@]}"; do [ "${command[$i]}" = "%f" ] && command[$i]="$photo"; done
VANTREL_TEST_STARTUP_REPORT="$work/open.txt" timeout 120 "${command[@]}" ||
  fail "the menu entry's command failed or did not close (exit status $?)"
check_report "$work/open.txt" "$photo"
echo "installation checked"
