#!/usr/bin/env bash
# The API guide docs/openapi.json is what the server generates from its
# routes and records, names every registered route and no other, and is a
# well-formed OpenAPI 3.1 document.
set -euo pipefail
cd "$(dirname "$0")/../.."
SERVER=${SERVER_BIN:-build/server}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$SERVER" -routes > "$WORK/routes.txt"
[ -s "$WORK/routes.txt" ] || fail "the server listed no routes"
/usr/bin/python3 scripts/check_openapi.py routes docs/openapi.json "$WORK/routes.txt" ||
  fail "the committed document and the registered routes differ"
"$SERVER" -openapi "$WORK/openapi.json" || fail "the generator refused (see above)"
diff -u docs/openapi.json "$WORK/openapi.json" > "$WORK/drift.diff" || {
  head -40 "$WORK/drift.diff" >&2
  fail "docs/openapi.json differs from the code: build, then run build/server -openapi docs/openapi.json"
}
/usr/bin/python3 scripts/check_openapi.py document docs/openapi.json ||
  fail "the document is not well-formed"
