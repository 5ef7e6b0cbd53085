#!/usr/bin/env bash
# Runs nginx in the foreground on a free loopback port, serving BUILD_FOLDER/www over HTTPS with
# the test CA's "localhost" certificate; writes the port to PORT_FILE once it listens.
# Usage: release-server.sh BUILD_FOLDER PORT_FILE
set -euo pipefail
build=$(cd "$1" && pwd)
port_file=$2
base="$build/nginx"
mkdir -p "$base/logs" "$base/tmp" "$build/www"
# A file the TLS tests fetch.
head -c 3000 /dev/zero | tr '\0' 'r' > "$build/www/tls-probe.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
cat > "$base/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $base/nginx.pid;
error_log $base/logs/error.log;
events { worker_connections 64; }
http {
  access_log $base/logs/access.log;
  client_body_temp_path $base/tmp/body;
  proxy_temp_path $base/tmp/proxy;
  fastcgi_temp_path $base/tmp/fastcgi;
  uwsgi_temp_path $base/tmp/uwsgi;
  scgi_temp_path $base/tmp/scgi;
  types { application/octet-stream bin rbz task; }
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $build/tls/localhost.pem;
    ssl_certificate_key $build/tls/localhost.key;
    root $build/www;
    # The release again, from a server that sends 200 KB a second.
    location /slow/ {
      alias $build/www/release/;
      limit_rate 200k;
    }
  }
}
CONF
[ "$(id -u)" -eq 0 ] && sed -i '1i user root;' "$base/nginx.conf"
nginx -c "$base/nginx.conf" -p "$base" &
nginx=$!
trap 'kill $nginx 2>/dev/null || true' EXIT TERM INT
for _ in $(seq 100); do
  if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
    echo "$port" > "$port_file.tmp" && mv "$port_file.tmp" "$port_file"
    break
  fi
  sleep 0.1
done
wait $nginx
