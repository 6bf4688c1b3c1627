#!/usr/bin/env bash
# Prepares this machine for the product-binary test (root only, safe to run again):
#  - a test CA and a server certificate for www.brightcaster.test and brightcaster.test, kept in
#    /var/lib/brightcaster-test-host (the test's server loads server.pem and server.key there);
#  - the CA in the system trust store, which the web engine's TLS library reads;
#  - both names mapped to 127.0.0.1 in /etc/hosts, on lines marked as ours.
# The CA's key is made here and stays root-only in that directory; the CA itself is limited by a
# name constraint to brightcaster.test and its subdomains, so trusting it cannot vouch for any
# other site.
set -euo pipefail

readonly host=brightcaster.test
readonly dir=/var/lib/brightcaster-test-host
readonly trusted=/usr/local/share/ca-certificates/brightcaster-test-ca.crt
readonly marker="# brightcaster-test-host"

if [[ $(id -u) -ne 0 ]]; then
  echo "setup-test-host: must run as root" >&2
  exit 1
fi

install -d -m 0700 "$dir"
cd "$dir"

# A certificate still valid for a day from a constrained CA is kept; otherwise both are remade.
if ! openssl x509 -checkend 86400 -noout -in server.pem >/dev/null 2>&1 ||
   ! openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1 ||
   ! openssl x509 -noout -ext nameConstraints -in ca.pem 2>/dev/null | grep -q "DNS:$host"; then
  umask 077
  openssl req -x509 -newkey rsa:2048 -nodes -days 825 -sha256 \
    -subj "/CN=Brightcaster test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;DNS:$host" \
    -keyout ca.key -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=www.$host" \
    -keyout server.key -out server.csr 2>/dev/null
  cat >server.ext <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:www.$host,DNS:$host
EXT
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 \
    -sha256 -extfile server.ext -out server.pem 2>/dev/null
  rm -f server.csr server.ext
  chmod 0644 ca.pem server.pem
fi

if ! cmp -s ca.pem "$trusted"; then
  install -m 0644 ca.pem "$trusted"
  update-ca-certificates >/dev/null 2>&1
fi

# /etc/hosts is often a bind mount, so it is rewritten in place rather than replaced.
hosts_now=$(grep -v -F "$marker" /etc/hosts || true)
printf '%s\n127.0.0.1 www.%s %s %s\n' "$hosts_now" "$host" "$host" "$marker" >/etc/hosts

echo "setup-test-host: $host ready (certificates in $dir)"
