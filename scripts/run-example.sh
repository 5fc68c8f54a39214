#!/usr/bin/env bash
# Builds the project and runs its main job on the bundled input: the zone
# plate test pattern resized to half size with an antialiased cubic kernel.
#   scripts/run-example.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

scripts/install-deps.sh test
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$(nproc)" >/dev/null
mkdir -p out

"$build_dir/bin/resizedim" resize data/zone_plate.png out/zone_plate_half.png --scale 0.5
echo "resized data/zone_plate.png (1024x1024) to out/zone_plate_half.png (512x512), cubic, antialiased"

"$build_dir/bin/resizedim-run" -v data/example/image.npy data/example/weights.npy \
  data/example/indices.npy data/example/dim.npy out/example.npy
