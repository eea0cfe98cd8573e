// The page runs the language the native build runs: every golden script, run through the page's
// workers with its input given whole, prints exactly what the native build prints before its
// closing texts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launch, missing, openPage, serve } from './browser.js';

const skip = missing();
const scriptsDir = path.join(import.meta.dirname, '..', '..', 'tests', 'scripts');
const closing = '\n--------------------------------\nScript finished. Press Enter to exit...';

function goldenScripts() {
  const found = [];
  for (const area of fs.readdirSync(scriptsDir).sort()) {
    for (const name of fs.readdirSync(path.join(scriptsDir, area)).sort()) {
      const base = path.join(scriptsDir, area, name.replace(/\.mrl$/, ''));
      // Scripts that end otherwise than finished (a .code file) are the command line's matter.
      if (name.endsWith('.mrl') && !fs.existsSync(`${base}.code`)) {
        found.push(base);
      }
    }
  }
  return found;
}

let browser;
let server;
let url;
before(async () => {
  if (!skip) {
    ({ server, url } = await serve());
    browser = await launch();
  }
});
after(async () => {
  await browser?.close();
  server?.close();
});

test('every golden script prints in the page what it prints natively', { skip: skip ?? false }, async () => {
  const page = await openPage(browser, url);
  const scripts = goldenScripts();
  assert.ok(scripts.length > 50);
  for (const base of scripts) {
    const source = fs.readFileSync(`${base}.mrl`, 'latin1');
    const input = fs.existsSync(`${base}.in`) ? fs.readFileSync(`${base}.in`, 'latin1') : '';
    const expected = fs.readFileSync(`${base}.out`, 'latin1');
    assert.ok(expected.endsWith(closing), base);
    // Bytes beyond ASCII travel as the page's text does: decoded as UTF-8 on the way out.
    const result = await page.evaluate(
      ([s, i]) => playground.execute(s, { input: i, timeout: 60000 }),
      [Buffer.from(source, 'latin1').toString('utf8'), Buffer.from(input, 'latin1').toString('utf8')],
    );
    const name = path.relative(scriptsDir, base);
    assert.equal(result.status, 'finished', name);
    assert.equal(result.output, Buffer.from(expected.slice(0, -closing.length), 'latin1').toString('utf8'), name);
  }
});
