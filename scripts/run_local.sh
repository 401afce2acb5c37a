#!/usr/bin/env bash
# Starts the client from the repository root against local defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./build/quillmere
