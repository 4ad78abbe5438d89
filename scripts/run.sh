#!/usr/bin/env bash
# Installs what is needed, builds the instrument (Release), installs the VST3 and
# CLAP plug-ins into the user's plug-in folders and starts the standalone program.
set -euo pipefail
: "${HOME:?HOME must name the home folder}"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=(QuillmereKestrum_Standalone QuillmereKestrum_VST3)
if cmake --build "$build" --target help | grep -q '^QuillmereKestrum_CLAP:'; then
    targets+=(QuillmereKestrum_CLAP)
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

artefacts="$build/plugins/QuillmereKestrum_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quillmere Kestrum.vst3"
cp -R "$artefacts/VST3/Quillmere Kestrum.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quillmere Kestrum.vst3"

for clap in "$build"/plugins/clap/*.clap; do
    [ -f "$clap" ] || continue
    mkdir -p "$HOME/.clap"
    cp "$clap" "$HOME/.clap/"
    echo "Installed $HOME/.clap/$(basename "$clap")"
done

app="$artefacts/Standalone/Quillmere Kestrum"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # The standalone program needs a desktop session to open its window.
    echo "No display: start \"$app\" from a desktop session."
    exit 0
fi
exec "$app"
