#!/usr/bin/env bash
# Runs one fuzz target on its seed corpus for a few seconds (CTest's entry).
# New inputs go to a scratch folder; a crash leaves its input under
# ARTIFACTS and fails the test.
# usage: run_fuzz.sh TARGET SEEDS SECONDS ARTIFACTS
set -euo pipefail
target=$1 seeds=$2 seconds=$3 artifacts=$4
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
exec_name=$(basename "$target")
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$exec_name-" "$scratch" "$seeds"
