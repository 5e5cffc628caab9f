#!/usr/bin/env bash
# The release server of the end-to-end update, on the Linux side of a loopback address (Wine shares
# Linux's network), port 8099 as the viewer asks:
#   release_server.sh start <folder> <host> <end-to-end folder>
#       serves <folder>/www: release-1.6.0's manifest as /version.json, each release-V/ as /releases/V/
#   release_server.sh stop <folder>
set -euo pipefail
action=$1 folder=$2

case $action in
start)
    host=$3 releases=$4
    rm -rf "$folder"
    mkdir -p "$folder/www/releases"
    cp "$releases/release-1.6.0/version.json" "$folder/www/version.json"
    for release in "$releases"/release-*/; do
        release=${release%/}
        ln -s "$release" "$folder/www/releases/${release##*/release-}"
    done
    setsid python3 -u -m http.server 8099 --bind "$host" --directory "$folder/www" \
        </dev/null >"$folder/server.log" 2>&1 &
    echo $! >"$folder/pid"
    for _ in $(seq 1 300); do
        grep -q "^Serving HTTP on" "$folder/server.log" && break
        kill -0 "$(cat "$folder/pid")" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "^Serving HTTP on" "$folder/server.log" || {
        echo "the release server did not start on $host:8099:"
        cat "$folder/server.log"
        exit 1
    }
    echo "serving $folder/www on $host:8099"
    ;;
stop)
    [ ! -f "$folder/pid" ] || kill "$(cat "$folder/pid")" 2>/dev/null || true
    rm -f "$folder/pid"
    ;;
*)
    echo "usage: release_server.sh start <folder> <host> <end-to-end folder> | stop <folder>" >&2
    exit 2
    ;;
esac
