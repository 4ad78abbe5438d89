#!/bin/sh
# A CLAP module must show hosts exactly one symbol: the data object clap_entry.
set -eu
module=$1
exported=$(nm -D --defined-only "$module" | awk '{ print $2 " " $3 }')
echo "exported: $exported"
case "$exported" in
    "D clap_entry" | "R clap_entry" | "B clap_entry") echo "only clap_entry is exported" ;;
    *) echo "expected only the data symbol clap_entry"; exit 1 ;;
esac
