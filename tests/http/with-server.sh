#!/bin/sh
# Runs a command beside the HTTP test server:
#   with-server.sh <python3> <command...>
# The server (server.py beside this file) listens on 127.0.0.1; the command
# gets its address in KOV_HTTP_URL (http://127.0.0.1:PORT, no final slash)
# and a port on 127.0.0.1 where nothing listens in KOV_HTTP_REFUSED. The
# proxy variables are removed, so every request stays on loopback. The
# server is stopped however the command ends; its own lifetime bounds it
# should this script be killed first.
python=$1
shift
here=$(dirname "$0")
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d)
"$python" "$here/server.py" --lifetime 300 > "$work/ports" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT

tries=0
while [ ! -s "$work/ports" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "with-server.sh: the test server did not start" >&2
        exit 2
    fi
    sleep 0.05
done
read -r port refused < "$work/ports"
KOV_HTTP_URL="http://127.0.0.1:$port" KOV_HTTP_REFUSED="$refused" "$@"
status=$?
exit "$status"
