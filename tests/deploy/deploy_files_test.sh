#!/usr/bin/env bash
# The deployment files are accepted by the tools that will read them:
# systemd-analyze verify for every unit of deploy/, nginx -t for the proxy
# example. Each tool is installed when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
  command -v "$1" >/dev/null && return 0
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$2" >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$2" >/dev/null; }
}
need systemd-analyze systemd
need nginx nginx-light
need openssl openssl

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A unit is verified inside a root of its own that holds systemd's units and
# a stand-in at every path the unit runs, so no install on this machine is
# needed; any warning counts as a failure.
for unit in deploy/*.service; do
  root="$WORK/root-$(basename "$unit")"
  mkdir -p "$root/etc/systemd/system" "$root/usr/lib/systemd"
  cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
  cp "$unit" "$root/etc/systemd/system/"
  for exe in $(sed -n 's/^Exec[A-Za-z]*=[-@:+!]*\([^ ]*\).*/\1/p' "$unit"); do
    mkdir -p "$root$(dirname "$exe")"
    printf '#!/bin/sh\n' > "$root$exe"
    chmod 755 "$root$exe"
  done
  out=$(systemd-analyze verify --root="$root" "/etc/systemd/system/$(basename "$unit")" 2>&1) ||
    fail "$unit: $out"
  [ -z "$out" ] || fail "$unit: $out"
done

# The proxy example inside an http block, with a certificate made here in
# place of the one it names.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=cbt.test \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
sed -e "s#^\( *ssl_certificate \).*#\1$WORK/cert.pem;#" \
    -e "s#^\( *ssl_certificate_key \).*#\1$WORK/key.pem;#" deploy/nginx-orvandel.conf > "$WORK/site.conf"
cmp -s deploy/nginx-orvandel.conf "$WORK/site.conf" && fail "no certificate lines found to replace"
cat > "$WORK/nginx.conf" <<CONF
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events {}
http {
    include $WORK/site.conf;
}
CONF
out=$(nginx -t -q -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" 2>&1) || fail "nginx -t: $out"
[ -z "$out" ] || fail "nginx -t: $out"
