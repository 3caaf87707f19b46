#!/usr/bin/env bash
# Runs one fuzz target: every seed of its corpus must pass, then a short bounded run whose
# new inputs stay in a temporary folder; a fourth argument sets the longest input tried. A
# crash leaves its input there to add to the corpus.
set -eu
target=$1 corpus=$2 seconds=$3 max_len=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/new"
export KESTRO_REGISTRY="$work/registry" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$KESTRO_REGISTRY"
if [ -d "$corpus" ] && [ -n "$(ls -A "$corpus")" ]; then
    "$target" -runs=0 -artifact_prefix="$work/" "$corpus"
fi
if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        ${max_len:+-max_len="$max_len"} \
        -artifact_prefix="$work/" "$work/new" ${corpus:+$( [ -d "$corpus" ] && echo "$corpus")}; then
    echo "crash input kept in the fuzz log above; add it to $corpus" >&2
    for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -e "$f" ] && { echo "--- $f (base64):" >&2; base64 "$f" >&2; }
    done
    exit 1
fi
