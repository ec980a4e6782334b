#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
"""kpl27_station: a KPL27 door station at the configuration of its site file."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: kpl27_station
short_description: Keep a KPL27 door station at the configuration of its site file
description:
  - Compares the station with the site file (C(kpl27ctl --json plan)) and, unless in check mode,
    writes only what differs (C(kpl27ctl --json --yes apply)), keeping a backup of the station as it was
    and reading back what was written. The playbook is the approval of the plan, so the module
    answers the question of C(kpl27ctl apply) itself.
  - "Runs kpl27ctl where the play runs; use C(connection: local) with the station's port or device server."
  - An apply that stops part way (the station refuses or is lost) fails, and still reports C(changed)
    when anything was written, with what was written, how far the step got and the backup.
author:
  - KPL27-Config developers (@kpl27-config)
options:
  device:
    description: The station's port, such as C(/dev/ttyUSB0) or C(tcp://10.0.0.7:4001).
    type: str
    required: true
  src:
    description: The site file (YAML or JSON).
    type: path
    required: true
  backup_dir:
    description: Folder of the backups that apply keeps.
    type: path
  log:
    description: Support log of every frame sent and received.
    type: path
  codepage:
    description:
      - The code page of the station's names and tags, such as C(windows-1251) or C(GBK)
        (C(kpl27ctl --code-page)), for a site file without C(code_page).
      - A site file's C(code_page) decides it; a different I(codepage) makes the task fail, naming both.
    type: str
  kpl27ctl:
    description: The kpl27ctl program.
    type: path
    default: kpl27ctl
attributes:
  check_mode:
    description: Plans only (C(kpl27ctl plan)) and reports what would change; nothing is sent but reads.
    support: full
  diff_mode:
    description: Shows every field that differs, as the station has it and as the site file wants it.
    support: full
'''

EXAMPLES = r'''
- name: The door station of building A holds its site file
  kpl27.config.kpl27_station:
    device: tcp://10.0.0.7:4001
    src: sites/building-a.yaml
    backup_dir: /var/backups/kpl27
'''

RETURN = r'''
changes:
  description: Every field that differs, as kpl27ctl plan prints it.
  type: list
  elements: str
  returned: always
backup_file:
  description: The backup of the station as it was; empty when nothing was written.
  type: str
  returned: always
written:
  description: The parts of the station written (parameters, tags, name list, button map, master cards, cards),
    each from its first write frame on; empty when nothing was written.
  type: list
  elements: str
  returned: always
progress:
  description: "How far the part that stopped got, such as C(cards: the card store cleared, 255 of 1000 cards restored)."
  type: str
  returned: when an apply stopped part way
card_method:
  description: How the cards were written (difference or restore), when they differed.
  type: str
  returned: when the cards differed
'''

import json

from ansible.module_utils.basic import AnsibleModule

# kpl27ctl's exit code of a plan with changes pending.
CHANGES_PENDING = 10


def main():
    module = AnsibleModule(
        argument_spec=dict(
            device=dict(type='str', required=True),
            src=dict(type='path', required=True),
            backup_dir=dict(type='path'),
            log=dict(type='path'),
            codepage=dict(type='str'),
            kpl27ctl=dict(type='path', default='kpl27ctl'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    cmd = [p['kpl27ctl'], '--json', '--quiet', '--device', p['device']]
    if p['log']:
        cmd += ['--log', p['log']]
    if p['codepage']:
        cmd += ['--code-page', p['codepage']]
    if module.check_mode:
        cmd += ['plan', p['src']]
    else:
        # The playbook is the approval of the plan.
        cmd += ['--yes', 'apply', p['src']]
        if p['backup_dir']:
            cmd += ['--backup-dir', p['backup_dir']]

    rc, out, err = module.run_command(cmd)
    try:
        doc = json.loads(out) if out.strip() else {}
    except ValueError:
        doc = {}
    written = doc.get('written') or []
    result = dict(
        # Anything written is a change, whether or not the apply ended well.
        changed=bool(written) or (doc.get('result') == 'done' and bool(doc.get('changed'))),
        changes=[c.get('text', '') for c in doc.get('changes', [])],
        backup_file=doc.get('backup') or '',
        written=written,
    )
    if doc.get('progress'):
        result['progress'] = doc['progress']
    if doc.get('cardMethod'):
        result['card_method'] = doc['cardMethod']
    if doc.get('result') != 'done' or rc not in (0, CHANGES_PENDING):
        module.fail_json(msg=doc.get('message') or err.strip() or 'kpl27ctl ended with exit code %d' % rc,
                         rc=rc, cmd=cmd, stderr=err, **result)

    if module._diff and result['changed']:
        diff = doc.get('diff', {})
        result['diff'] = dict(before=diff.get('before', ''), after=diff.get('after', ''),
                              before_header='station', after_header=p['src'])
    module.exit_json(**result)


if __name__ == '__main__':
    main()
