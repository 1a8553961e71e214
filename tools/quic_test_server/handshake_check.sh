#!/usr/bin/env bash
# The test server completes a handshake with Debian's ngtcp2 example client (the same ngtcp2 and
# GnuTLS, an independent client) and counts it; with an ALPN list the client does not offer it
# completes none.
set -euo pipefail
server=$1
dir=$(mktemp -d)
trap 'exec 7>&- 2>/dev/null || true; rm -rf "$dir"' EXIT
"$server" --gen-certs "$dir"

run() {  # run ALPN-LIST: prints the server's handshake count
  mkfifo "$dir/in"
  "$server" --cert "$dir/server.pem" --key "$dir/server.key" --alpn "$1" <"$dir/in" >"$dir/out" &
  local pid=$!
  exec 7>"$dir/in"
  for _ in $(seq 50); do grep -q '^port ' "$dir/out" && break; sleep 0.1; done
  local port
  port=$(awk '/^port /{print $2}' "$dir/out")
  timeout 10 gtlsclient -q --exit-on-all-streams-close --timeout=2s 127.0.0.1 "$port" \
    https://127.0.0.1/ >/dev/null 2>&1 || true
  echo stats >&7
  for _ in $(seq 50); do grep -q '^end' "$dir/out" && break; sleep 0.1; done
  exec 7>&-
  wait "$pid"
  sed -n 's/.*handshakes=\([0-9]*\).*/\1/p' "$dir/out"
  rm -f "$dir/in"
}

ok=$(run h3)
refused=$(run orvo)
echo "handshakes with h3: $ok, with orvo only: $refused"
[[ "$ok" == 1 && "$refused" == 0 ]]
