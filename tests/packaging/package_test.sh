#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the renderer from there.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
package=$(ls "$scratch"/out/pyrelux_*.deb)
dpkg-deb --info "$package" | tee "$scratch/info"
for dependency in libpng libwebp7 libavformat libavcodec libqt6widgets6 fonts-ipafont-gothic qt6-translations-l10n; do
  grep -q "^ Depends:.*$dependency" "$scratch/info" || { echo "no dependency on $dependency"; exit 1; }
done
grep -q "^ Suggests:.*xscreensaver" "$scratch/info" || { echo "no suggestion of xscreensaver"; exit 1; }
dpkg-deb --contents "$package" | tee "$scratch/contents"
for path in usr/bin/pyrelux usr/bin/pyrelux-render usr/share/applications/pyrelux.desktop \
  usr/share/metainfo/io.github.pyrelux.Pyrelux.metainfo.xml \
  usr/share/icons/hicolor/32x32/apps/pyrelux.png usr/share/icons/hicolor/scalable/apps/pyrelux.svg \
  usr/share/man/man1/pyrelux-render.1 usr/libexec/xscreensaver/pyrelux-saver \
  usr/share/xscreensaver/config/pyrelux-saver.xml usr/share/man/man6/pyrelux-saver.6 \
  usr/share/applications/screensavers/pyrelux-saver.desktop; do
  grep -q "\./$path\$" "$scratch/contents" || { echo "missing from the package: $path"; exit 1; }
done

dpkg -x "$package" "$scratch/root"
render="$scratch/root/usr/bin/pyrelux-render"
"$render" --help | grep -q -- '--output'
"$render" --seed 5 --steps 20 --command more --output "$scratch/fire.gif"
test -s "$scratch/fire.gif"
"$render" --seed 5 --steps 20 --command more --output "$scratch/fire.mp4"
test -s "$scratch/fire.mp4"
saver="$scratch/root/usr/libexec/xscreensaver/pyrelux-saver"
"$saver" --help | grep -q -- '--root'
status=0
"$saver" --bogus 2>/dev/null || status=$?
test "$status" -eq 2
echo "package test passed: $(basename "$package")"
