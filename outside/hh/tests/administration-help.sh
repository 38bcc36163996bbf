#!/usr/bin/env bash
# A new machine's program folder holds Varnex.chm, the file VXAdmin's F1 hands to HH.exe; the viewer
# finds it there, it covers each part of the administration, and the viewer keeps it open in its
# window instead of failing.
set -euo pipefail
varnex=$1 vxhh=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$varnex" --machine "$root/pc" machine init >/dev/null
export VARNEX_MACHINE=$root/pc
url=$("$vxhh" --print 'C:\Programme\Varnex\Varnex.chm')
[[ $url == file://*/Programme/Varnex/Varnex.chm ]] || { echo "viewer opens $url"; exit 1; }
help=${url#file://}
for topic in 'Start menu' 'Control panel' 'System' 'Grant file access' 'Open log' 'Double-click' \
    'crypto disk' 'boot lock' 'User'; do
    grep -q "$topic" "$help" || { echo "the help says nothing of: $topic"; exit 1; }
done
"$vxhh" 'C:\Programme\Varnex\Varnex.chm' &
viewer=$!
sleep 2
if ! kill "$viewer" 2>/dev/null; then
    wait "$viewer" || true
    echo "the viewer ended instead of showing the help file"
    exit 1
fi
wait "$viewer" || true
echo "help file installed and shown"
