#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# libFuzzer) and runs each one for a bounded time, starting from the seed
# corpus in fuzz/corpus/. Exits non-zero when a target finds a fault; the input
# that shows it is kept in the build tree and its path printed.
#
#   fuzz/run_fuzzers.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 60; the targets to fuzz_module_call,
# fuzz_npy_reader and fuzz_image_reader. FUZZ_BUILD_DIR (default build-fuzz)
# is the build tree; the inputs each run adds to the corpus stay in
# FUZZ_BUILD_DIR/corpus/TARGET, so a later run goes on from there. Extra libFuzzer flags can be given in
# FUZZ_FLAGS (for example FUZZ_FLAGS="-jobs=4 -workers=4").
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fuzz_module_call fuzz_npy_reader fuzz_image_reader)
build="${FUZZ_BUILD_DIR:-build-fuzz}"
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "usage: $0 [SECONDS_PER_TARGET] [TARGET...]" >&2; exit 2; }

# ---- clang and the libFuzzer runtime ------------------------------------------
scripts/install-deps.sh fuzz
cxx=$(command -v clang++-14 || command -v clang++)

# ---- build ----------------------------------------------------------------------
# A tree configured with another compiler cannot be reconfigured in place.
if [[ -f "$build/CMakeCache.txt" ]] &&
   ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRESIZEDIM_FUZZ=ON -DRESIZEDIM_SANITIZER=address -DRESIZEDIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

# ---- run --------------------------------------------------------------------------
# -timeout: one input running this long is a fault (a hang), not a slow case.
# -rss_limit_mb: the targets never need more; past it is a fault too.
status=0
summary=()
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target#fuzz_}"
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  log="$build/$target.log"
  extra=()
  [[ "$target" == fuzz_npy_reader ]] && extra+=(-malloc_limit_mb=256)
  echo "== $target: $seconds s"
  set +e
  # shellcheck disable=SC2086
  "$build/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${extra[@]}" ${FUZZ_FLAGS:-} "$work" "$seeds" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  # -fork=N prints no final stats; its progress lines start with the count.
  [[ -n "$runs" ]] || runs=$(grep -Eo '^#[0-9]+' "$log" | tail -n1 | tr -d '#')
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n1 || true)
  if [[ $rc -ne 0 ]]; then
    status=1
    echo "FAULT in $target (exit $rc); log: $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz_|  call:)|Test unit written' "$log" | head -n 20 || true
    summary+=("$target: FAULT after ${runs:-?} executions")
  else
    summary+=("$target: ${runs:-?} executions in $seconds s, ${cov:-cov: ?}, no fault")
  fi
done
echo "== fuzzing summary"
printf '  %s\n' "${summary[@]}"
exit $status
