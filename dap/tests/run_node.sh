#!/bin/sh
# usage: run_node.sh MARLUN_DAP GOLDEN_DIR TEST_FILE
# Runs one test file of this folder with node's test runner; exits 77 (skipped) with the reason
# where node or the npm modules are missing.
here=$(dirname "$0")
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node not found (Debian: nodejs)"
  exit 77
fi
if [ ! -d "$here/node_modules/@vscode/debugadapter-testsupport" ]; then
  echo "skipped: the npm modules are missing (run npm ci in dap/tests)"
  exit 77
fi
MARLUN_DAP=$1 GOLDEN=$2 exec node --test "$here/$3"
