#!/usr/bin/env bash
# Installs the build dependencies, builds the deliverables (VST3, VST2 and the
# standalone application; not the tests) and installs the plug-ins into the
# user's plug-in folders (~/.vst3 and ~/.vst).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh Plexion_VST3 Plexion_VST Plexion_Standalone

artefacts=build/plugin/Plexion_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/Plexion.vst3"
cp -r "$artefacts/VST3/Plexion.vst3" "$HOME/.vst3/"
cp "$artefacts/VST/libPlexion.so" "$HOME/.vst/Plexion.so"

echo "Installed $HOME/.vst3/Plexion.vst3 and $HOME/.vst/Plexion.so"
echo "Standalone app: $(pwd)/$artefacts/Standalone/Plexion"
