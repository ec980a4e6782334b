#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Ansible collection's documentation as Ansible reads it: ansible-doc
# shows the module, and ansible-test's validate-modules check finds nothing
# (run with Debian's python3 and its python3-voluptuous, as ansible-test's own
# virtual environment cannot be made without the network).
# Usage: check_docs.sh COLLECTIONS_DIR
set -euo pipefail
collections=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_COLLECTIONS_PATH=$collections PYTHONDONTWRITEBYTECODE=1
fail() { echo "FAILED: $*" >&2; exit 1; }

doc=$(ansible-doc kpl27.config.kpl27_station 2>&1) || fail "ansible-doc: $doc"
grep -q 'connection: local' <<<"$doc" || fail "ansible-doc lost the connection advice: $doc"

python=/usr/bin/python3
tests=$("$python" -c 'import ansible_test, os; print(os.path.dirname(ansible_test.__file__))') \
  || fail "ansible-test is not installed for $python"
validate=$tests/_util/controller/sanity/validate-modules/validate.py
"$python" -c 'import voluptuous' || fail "validate-modules needs python3-voluptuous"
cd "$collections/ansible_collections/kpl27/config"
rc=0
out=$("$python" "$validate" --format json --arg-spec --collection ansible_collections/kpl27/config \
        plugins/modules/kpl27_station.py) || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 3 ] || fail "validate-modules ended with $rc: $out"
"$python" - "$out" <<'PY' || fail "validate-modules: $out"
import json, sys
found = [(path, e['code'], e['msg']) for path, r in json.loads(sys.argv[1] or '{}').items() for e in r['errors']]
for f in found:
    print('%s: %s: %s' % f, file=sys.stderr)
sys.exit(1 if found else 0)
PY
echo "ansible-doc and validate-modules: no faults"
