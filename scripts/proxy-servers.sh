#!/usr/bin/env bash
# Runs two HTTP proxies (tinyproxy, with CONNECT) on free loopback ports in the foreground: an open
# one and one that asks for Basic credentials. Writes their ports to PORT_FOLDER/proxy.port and
# proxyauth.port once both listen; their request logs are BUILD_FOLDER/proxy/open.log and auth.log.
# Usage: proxy-servers.sh BUILD_FOLDER PORT_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
ports=$2
base="$build/proxy"
mkdir -p "$base"
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}
pids=()
stop() { kill "${pids[@]}" 2>/dev/null || true; }
trap stop EXIT
trap 'exit 0' TERM INT
for name in open auth; do
  port=$(free_port)
  : > "$base/$name.log"
  {
    echo "Port $port"
    echo "Listen 127.0.0.1"
    echo "Timeout 60"
    echo "MaxClients 64"
    echo "LogFile \"$base/$name.log\""
    echo "LogLevel Connect"
    echo "DisableViaHeader Yes"
    [ "$name" = auth ] && echo "BasicAuth qor proxy-test"
  } > "$base/$name.conf"
  [ "$(id -u)" -eq 0 ] && printf 'User root\nGroup root\n' >> "$base/$name.conf"
  tinyproxy -d -c "$base/$name.conf" >/dev/null 2>&1 &
  pids+=($!)
  echo "$port" > "$base/$name.port"
done
for name in open auth; do
  port=$(cat "$base/$name.port")
  for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
    sleep 0.1
  done
done
cp "$base/open.port" "$ports/proxy.port.tmp" && mv "$ports/proxy.port.tmp" "$ports/proxy.port"
cp "$base/auth.port" "$ports/proxyauth.port.tmp" && mv "$ports/proxyauth.port.tmp" "$ports/proxyauth.port"
wait
