#!/bin/sh
# Makes the test certificates in the folder given: a CA (ca.pem), a server
# certificate signed by it for IP 127.0.0.1 (ip.pem, ip.key), one signed by
# it for another name (other.pem, other.key), one for 127.0.0.1 that
# expired yesterday (expired.pem, with ip.key), and a self-signed one for
# 127.0.0.1 that no one trusts (self.pem, self.key). Keys are P-256.
set -eu
cd "$1"
new_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

new_key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Kov test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

signed() {  # name, subjectAltName
    new_key "$1.key"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" > "$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days 2 \
        -extfile "$1.ext" 2>/dev/null
}
signed ip IP:127.0.0.1
signed other DNS:other.example
# A negative count of days puts the end of validity before its start.
openssl x509 -req -in ip.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out expired.pem -days -1 \
    -extfile ip.ext 2>/dev/null

new_key self.key
openssl req -x509 -new -key self.key -out self.pem -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1"
