#!/bin/bash
# start-nginx.sh DIR CERTDIR HTTP_PORT H2_PORT H1TLS_PORT
# Writes DIR/nginx.conf (and DIR/www sample pages if DIR/www is missing), then runs nginx in the
# FOREGROUND via exec, so the caller's "$!" is the nginx master PID. Stop with: kill -TERM PID.
#   HTTP_PORT   plain HTTP/1.1, keep-alive          H2_PORT  TLS, ALPN h2 + http/1.1
#   H1TLS_PORT  TLS, ALPN http/1.1 only             all on 127.0.0.1 (and [::1] when lo has it)
# CERTDIR is what gen-certs.sh made (server-chain.pem/server.key; crawl-chain.pem/crawl.key for SNI crawl.test).
# Put your own files in DIR/www before starting (sample pages are made only if it is missing), and extra
# server-level directives (locations) in DIR/extra*.conf. Env: KEEPALIVE_TIMEOUT (30s), KEEPALIVE_REQUESTS (1000).
# access.log lines: CONNECTION_SERIAL REQUESTS_ON_IT SERVER_PORT PROTOCOL "REQUEST LINE" STATUS "USER_AGENT".
set -euo pipefail
D=$(realpath -m "${1:?usage: start-nginx.sh DIR CERTDIR HTTP_PORT H2_PORT H1TLS_PORT}")
C=$(realpath "${2:?CERTDIR}"); HP=${3:?HTTP_PORT}; H2=${4:?H2_PORT}; H1=${5:?H1TLS_PORT}
mkdir -p "$D/tmp"
if [ ! -d "$D/www" ]; then
  mkdir -p "$D/www/sub"
  printf '<!DOCTYPE html><html><head><title>Index</title></head><body>\n<a href="/page2.html">page2</a> <a href="sub/a.html">a</a> <a href="/r/301">redirect</a> <a href="/missing.html">missing</a>\n%s\n</body></html>\n' \
    "$(for i in $(seq 50); do echo "<p>Paragraph $i: the quick brown fox jumps over the lazy dog.</p>"; done)" > "$D/www/index.html"
  echo '<!DOCTYPE html><html><head><title>Page 2</title></head><body><a href="/">home</a></body></html>' > "$D/www/page2.html"
  echo '<!DOCTYPE html><html><head><title>A</title></head><body><a href="../index.html">up</a></body></html>' > "$D/www/sub/a.html"
  echo '<!DOCTYPE html><html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>' > "$D/www/404.html"
  printf 'User-agent: *\nDisallow: /private/\n' > "$D/www/robots.txt"
fi
L6=""; grep -qi '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null && L6=1
listen() { echo "listen 127.0.0.1:$1 $2;"; [ -n "$L6" ] && echo "listen [::1]:$1 $2;"; return 0; }
# Workers of a root master drop to 'nobody', which cannot read a mktemp -d (0700) tree: keep them root.
[ "$(id -u)" = 0 ] && U="user root;" || U=""
cat > "$D/nginx.conf" <<CONF
daemon off;
$U
worker_processes 1;
pid $D/nginx.pid;
lock_file $D/nginx.lock;
error_log $D/error.log notice;
events { worker_connections 256; }
http {
  types { text/html html htm; text/plain txt; text/css css; application/json json; image/png png; }
  default_type application/octet-stream;
  # One line per request: the connection's serial number and its request count
  # come first, so tests can count the connections a client opened.
  log_format peers '\$connection \$connection_requests \$server_port \$server_protocol "\$request" \$status "\$http_user_agent"';
  access_log $D/access.log peers;
  client_body_temp_path $D/tmp/body; proxy_temp_path $D/tmp/proxy; fastcgi_temp_path $D/tmp/fastcgi;
  uwsgi_temp_path $D/tmp/uwsgi; scgi_temp_path $D/tmp/scgi;
  keepalive_timeout ${KEEPALIVE_TIMEOUT:-30s}; keepalive_requests ${KEEPALIVE_REQUESTS:-1000};
  gzip on; gzip_min_length 1; gzip_vary on; gzip_proxied any;
  gzip_types text/plain text/css application/json;        # text/html is always included
  ssl_protocols TLSv1.2 TLSv1.3;
  absolute_redirect off;                                   # Location exactly as written below
  server {
    $(listen "$HP" default_server)
    $(listen "$H2" "ssl http2 default_server")
    $(listen "$H1" "ssl default_server")
    server_name localhost;
    ssl_certificate $C/server-chain.pem; ssl_certificate_key $C/server.key;
    include $D/locations.conf;
  }
  server {
    $(listen "$H2" "ssl http2")
    $(listen "$H1" ssl)
    server_name crawl.test *.crawl.test;
    ssl_certificate $C/crawl-chain.pem; ssl_certificate_key $C/crawl.key;
    include $D/locations.conf;
  }
}
CONF
cat > "$D/locations.conf" <<'CONF'
root www;
include extra*.conf;
error_page 404 /404.html;
location = /404.html { internal; }
location = /r/301 { return 301 /r/302; }
location = /r/302 { return 302 /r/307; }
location = /r/307 { return 307 /index.html; }
location = /r/303 { return 303 /page2.html; }
location = /r/abs { return 301 $scheme://$http_host/page2.html; }
location = /r/loop { return 302 /r/loop; }
location = /r/https { return 301 https://$host:H2PORT/index.html; }
location = /headers {
  default_type text/plain;
  return 200 "method=$request_method\nuri=$request_uri\nprotocol=$server_protocol\nscheme=$scheme\nhost=$http_host\nsni=$ssl_server_name\nalpn=$ssl_alpn_protocol\nuser_agent=$http_user_agent\naccept_encoding=$http_accept_encoding\nauthorization=$http_authorization\nproxy_authorization=$http_proxy_authorization\nconnection=$http_connection\nvia=$http_via\nx_forwarded_for=$http_x_forwarded_for\n";
}
CONF
sed -i "s/H2PORT/$H2/" "$D/locations.conf"
exec nginx -p "$D" -c "$D/nginx.conf"
