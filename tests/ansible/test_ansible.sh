#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Ansible module kpl27.config.kpl27_station with Debian's ansible-core,
# against the simulated station on a pseudo-terminal (connection: local):
# check mode changes nothing, the first run changes the station and shows
# the parameter in diff mode, the second run reports no change and sends no
# write command (counted in the support log); "cards: []" empties the store
# (the playbook approves the plan); a station that refuses part way fails
# the task and still reports the change, what was written and the backup.
# Usage: test_ansible.sh KPL27CTL KPL27SIM COLLECTIONS_DIR
set -euo pipefail
ctl=$1 sim=$2 collections=$3
work=$(mktemp -d)
sim_pid= sim2_pid=
cleanup() {
  for pid in $sim_pid $sim2_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export ASAN_OPTIONS=detect_leaks=0 HOME=$work ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_NOCOLOR=1
export ANSIBLE_COLLECTIONS_PATH=$collections ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default

fail() { echo "FAILED: $*" >&2; exit 1; }

"$sim" --link "$work/station" --cards 3 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/station" ] && break; sleep 0.1; done
[ -e "$work/station" ] || fail "the simulator did not start"

"$ctl" --quiet --device "$work/station" export "$work/site.yaml"
sed -i 's/^  MonTime: 30 /  MonTime: 60 /' "$work/site.yaml"
grep -q '^  MonTime: 60 ' "$work/site.yaml" || fail "the site file was not edited"

cat >"$work/inventory" <<INV
building ansible_connection=local ansible_python_interpreter=$(command -v python3)
INV
cat >"$work/play.yml" <<PLAY
- hosts: building
  gather_facts: false
  tasks:
    - kpl27.config.kpl27_station:
        device: "{{ station | default('$work/station') }}"
        src: "{{ site | default('$work/site.yaml') }}"
        backup_dir: $work/backups
        log: "{{ support_log | default(omit) }}"
        codepage: "{{ codepage | default(omit) }}"
        kpl27ctl: $ctl
PLAY
play() { ansible-playbook -i "$work/inventory" "$work/play.yml" "$@" 2>&1; }
montime() { "$ctl" --json --device "${1:-$work/station}" params | python3 -c 'import json,sys; print(json.load(sys.stdin)["parameters"]["MonTime"])'; }
cardcount() { "$ctl" --json --device "$work/station" info | python3 -c 'import json,sys; print(json.load(sys.stdin)["cardCount"])'; }

out=$(play --check --diff) || fail "check mode: $out"
echo "$out" | grep -q 'changed=1' || fail "check mode did not report the change: $out"
echo "$out" | grep -q '+parameter MonTime: 60 s' || fail "check mode showed no diff: $out"
[ "$(montime)" = 30 ] || fail "check mode changed the station"
[ ! -e "$work/backups" ] || fail "check mode made a backup"

out=$(play --diff) || fail "first run: $out"
echo "$out" | grep -q 'changed=1' || fail "the first run did not report changed: $out"
echo "$out" | grep -q -- '-parameter MonTime: 30 s' || fail "diff mode did not show the parameter: $out"
echo "$out" | grep -q '+parameter MonTime: 60 s' || fail "diff mode did not show the parameter: $out"
[ "$(montime)" = 60 ] || fail "the station does not hold the site file's MonTime"
ls "$work"/backups/site-*.yaml >/dev/null || fail "no backup was kept"

out=$(play -e support_log="$work/support.log") || fail "second run: $out"
echo "$out" | grep -q 'changed=0' || fail "the second run reported a change: $out"
grep -qE ' > .*read parameters' "$work/support.log" || fail "the support log has no read"
writes=$(grep -cE ' > .*(set parameters|set serial number|write name list|open name-list download|update now|clear cards|delete cards|write cards|set master card|add cards)' "$work/support.log" || true)
[ "$writes" = 0 ] || fail "the second run sent $writes write commands"
# The exported file names the station's code page; a codepage that says
# otherwise fails the task, naming both, and the file's own changes nothing.
file_cp=$(sed -n 's/^code_page: \([^ ]*\).*/\1/p' "$work/site.yaml")
[ -n "$file_cp" ] || fail "the exported site file names no code page"
other=GBK; [ "$file_cp" != GBK ] || other=windows-1251
out=$(play -e codepage="$other") && fail "a code page other than the file's was taken: $out"
echo "$out" | grep -q "code page is $file_cp, but --code-page says $other" || fail "the refusal does not name both code pages: $out"
out=$(play -e codepage="$file_cp") || fail "the file's own code page: $out"
echo "$out" | grep -q 'changed=0' || fail "the file's own code page changed something: $out"

# "cards: []": every card goes, without a question in the middle of the run.
[ "$(cardcount)" = 3 ] || fail "the station does not hold its 3 cards"
sed -n '/^cards:/q;p' "$work/site.yaml" >"$work/empty.yaml"
echo 'cards: []' >>"$work/empty.yaml"
out=$(play -e site="$work/empty.yaml") || fail "cards: [] run: $out"
echo "$out" | grep -q 'changed=1' || fail "emptying the cards did not report changed: $out"
[ "$(cardcount)" = 0 ] || fail "the station still holds cards after cards: []"

# A station that takes the parameters and refuses the cards: the task fails,
# and says that the station changed, what was written and where the backup is.
"$sim" --link "$work/station2" --cards 3 --fault c7:refuse >"$work/sim2.out" &
sim2_pid=$!
for _ in $(seq 100); do [ -e "$work/station2" ] && break; sleep 0.1; done
[ -e "$work/station2" ] || fail "the second simulator did not start"
"$ctl" --quiet --device "$work/station2" export "$work/site2.yaml"
sed -i 's/^  MonTime: 30 /  MonTime: 45 /' "$work/site2.yaml"
echo '  - {card: "12000001", user_code: 4}' >>"$work/site2.yaml"
out=$(play -e station="$work/station2" -e site="$work/site2.yaml") && fail "a refused apply did not fail: $out"
echo "$out" | grep -q 'failed=1' || fail "the refused apply did not fail the task: $out"
echo "$out" | grep -q '"changed": true' || fail "the refused apply did not report the change: $out"
echo "$out" | grep -q '"parameters"' || fail "the failed result does not name what was written: $out"
echo "$out" | grep -q '"backup_file": "'"$work"'/backups/site2-' || fail "the failed result has no backup: $out"
[ "$(montime "$work/station2")" = 45 ] || fail "the refused apply did not write the parameters first"
echo "ansible: check mode, first run, second run, code page, cards: [] and a refusal as expected"
