// Every golden script prints under marlun-dap, with no breakpoint set, exactly what it prints
// from the command line (less the closing lines, which belong to the command line alone).
//   MARLUN_DAP=<path of marlun-dap> GOLDEN=<tests/scripts> node --test dap/tests/
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ADAPTER = process.env.MARLUN_DAP;
const GOLDEN = process.env.GOLDEN;
const CLOSING = '\n--------------------------------\nScript finished. Press Enter to exit...';

function scripts(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      return scripts(full);
    }
    return entry.name.endsWith('.mrl') ? [full] : [];
  }).sort();
}

test('golden scripts print the same under the adapter', { skip: !GOLDEN && 'GOLDEN not set' },
  async () => {
    const failures = [];
    for (const program of scripts(GOLDEN)) {
      const base = program.slice(0, -'.mrl'.length);
      const expected = fs.readFileSync(base + '.out', 'latin1');
      const client = new DebugClient(ADAPTER, '--stdio', 'marlun');
      client.defaultTimeout = 60000;
      await client.start();
      let printed = '';
      client.on('output', (event) => {
        if (event.body.category === 'stdout') {
          printed += event.body.output;
        }
      });
      try {
        const exited = client.waitForEvent('exited');
        const terminated = client.waitForEvent('terminated');
        const launchArgs = { program };
        if (fs.existsSync(base + '.in')) {
          launchArgs.stdin = base + '.in';
        } else {
          // As the command line runs them: an input that has ended.
          launchArgs.stdin = process.platform === 'win32' ? 'NUL' : '/dev/null';
        }
        await Promise.all([client.configurationSequence(), client.launch(launchArgs)]);
        assert.equal((await exited).body.exitCode, 0);
        await terminated;
        // Output events carry text as UTF-8; the files are compared byte for byte as Latin-1.
        const bytes = Buffer.from(printed, 'utf8').toString('latin1');
        const wanted = expected.endsWith(CLOSING) ? expected.slice(0, -CLOSING.length) : expected;
        if (bytes !== wanted) {
          failures.push(path.relative(GOLDEN, program));
        }
      } finally {
        await client.stop();
      }
    }
    assert.deepEqual(failures, []);
  });
