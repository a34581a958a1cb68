#!/bin/sh
# Takes a picture of a report page with headless Chromium, for the README:
#   report_screenshot.sh PAGE.html PICTURE.png [WIDTH,HEIGHT]
set -eu
page=$1
picture=$2
size=${3:-1200,6200}
command -v chromium >/dev/null || { echo "report_screenshot.sh: chromium is not installed" >&2; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# Chromium's sandbox cannot start as root.
sandbox=
if [ "$(id -u)" = 0 ]; then sandbox=--no-sandbox; fi
chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --disable-quic --hide-scrollbars \
  --user-data-dir="$profile" $sandbox --window-size="$size" \
  --screenshot="$(realpath -m "$picture")" "file://$(realpath "$page")" 2>/dev/null
echo "picture written to $picture"
