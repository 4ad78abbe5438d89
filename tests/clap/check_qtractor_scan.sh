#!/bin/sh
# Qtractor's headless scanner loads a plug-in as Qtractor would and prints one line
#   CLAP|name|audio ins:outs|MIDI ins:outs|parameter ins:outs|flags|path|index|id
# for each plug-in it could load, and nothing for one it could not; it always exits 0,
# so its output is what counts.
set -u
scanner=$1
module=$2
[ -x "$scanner" ] || { echo "no scanner at $scanner"; exit 1; }
line=$(printf 'CLAP:%s\n' "$module" | "$scanner" 2>/dev/null | grep '^CLAP|' | head -n 1)
echo "scanner printed: $line"
old_ifs=$IFS
IFS='|'
set -- $line
IFS=$old_ifs
[ $# -ge 6 ] || { echo "no plug-in listed"; exit 1; }
status=0
check() {
    if [ "$2" != "$3" ]; then echo "$1: got '$2', expected '$3'"; status=1; fi
}
check name "$2" "Quillmere Kestrum"
check "audio inputs:outputs" "$3" "0:2"
check "note inputs:outputs" "$4" "1:0"
check "parameters" "${5%%:*}" "21"
exit $status
