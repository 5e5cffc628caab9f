#!/usr/bin/env bash
# A plain HTTP server on the Linux side of 127.0.0.1 (which Wine shares), for the update client's
# Windows test; CTest starts and stops it as a fixture.
#   linux_http_server.sh start <folder>   serves <folder>/www, writes the port to <folder>/port
#   linux_http_server.sh stop <folder>
# www holds version.json (a manifest) and releases/quillet_setup.exe (1 MiB + 5 bytes of a
# pattern the test recomputes).
set -euo pipefail
action=$1 folder=$2

case $action in
start)
    rm -rf "$folder"
    mkdir -p "$folder/www/releases"
    printf '{"latest_version":"2.1.0","notes":"Linux side","mandatory":false}' >"$folder/www/version.json"
    python3 -c '
import sys
size = 1024 * 1024 + 5
sys.stdout.buffer.write(bytes((i * 7 + i // 251) & 0xFF for i in range(size)))
' >"$folder/www/releases/quillet_setup.exe"
    # Port 0: the system picks a free one, and the server says which.
    setsid python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$folder/www" \
        </dev/null >"$folder/server.log" 2>&1 &
    echo $! >"$folder/pid"
    for _ in $(seq 1 300); do
        port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$folder/server.log")
        [ -z "$port" ] || break
        kill -0 "$(cat "$folder/pid")" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "${port:-}" ] || { echo "the server did not start:"; cat "$folder/server.log"; exit 1; }
    echo "$port" >"$folder/port"
    echo "serving $folder/www on 127.0.0.1:$port"
    ;;
stop)
    [ ! -f "$folder/pid" ] || kill "$(cat "$folder/pid")" 2>/dev/null || true
    rm -f "$folder/pid" "$folder/port"
    ;;
*)
    echo "usage: linux_http_server.sh start|stop <folder>" >&2
    exit 2
    ;;
esac
