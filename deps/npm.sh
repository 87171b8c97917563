#!/usr/bin/env bash
# Installs the person segmentation model from the npm registry into
# deps/npm (ignored by git) and copies it to deps/models, where the program
# looks for it. Does nothing when the model is already there.
set -euo pipefail
cd "$(dirname "$0")"
model=models/selfie_segmentation.tflite
package=@mediapipe/selfie_segmentation
version=0.1.1675465747
if [ -s "$model" ]; then exit 0; fi
mkdir -p npm models
npm install --prefix npm --no-audit --no-fund --no-save "$package@$version" >/dev/null
cp "npm/node_modules/$package/selfie_segmentation.tflite" "$model.tmp"
mv "$model.tmp" "$model"
echo "Installed $model"
