#!/usr/bin/env bash
# Plays locally: generates the content the local servers lack, starts them on
# loopback, runs the client from the repository root, and stops the servers
# when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 tools/prepare_content.py --loading-screens-tool build/gen_loading_screens

python3 devserver/quillmere_devserver.py --host 127.0.0.1 &
servers=$!
trap 'kill "$servers" 2>/dev/null; wait "$servers" 2>/dev/null || true' EXIT

# Give the servers a moment to listen before the client's first request.
for _ in $(seq 50); do
  if python3 - <<'PY' 2>/dev/null; then break; fi
import socket
for port in (8080, 25566):
    socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
PY
  sleep 0.1
done

status=0
./build/quillmere || status=$?
exit "$status"
