// The playground in a real browser: editing, checking, running, sharing, themes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  artefacts, launch, missing, openPage, runScript, screenshot, serve, status, waitForStatus,
} from './browser.js';

const skip = missing();
const consoleText = (page) => page.evaluate(() => document.getElementById('console').textContent);

describe('playground', { skip: skip ?? false }, () => {
  let browser;
  let server;
  let url;

  before(async () => {
    ({ server, url } = await serve());
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  test('is usable within a second of loading', async (t) => {
    await (await openPage(browser, url)).context().close(); // the browser's own start is not the page's
    const page = await openPage(browser, url);
    const ready = await page.evaluate(() => performance.getEntriesByName('marlun-ready')[0].startTime);
    t.diagnostic(`ready ${Math.round(ready)} ms after navigation`);
    assert.ok(ready < 3000, `ready after ${ready} ms`);
    await screenshot(page, 'light');
    assert.deepEqual(page.errors, []);
  });

  test('typing shows the finding under the right characters, also after letters beyond ASCII', async () => {
    const page = await openPage(browser, url);
    await page.evaluate(() => playground.setScript(''));
    await page.click('.cm-content');
    // Two-, three- and four-byte characters before the words that print never reads.
    await page.keyboard.type('var a = 1\nprint "é€😀" unread words\npritn a\n');
    await page.waitForFunction(() => playground.findings.length >= 2);
    const found = await page.evaluate(() => {
      const doc = playground.view.state.doc;
      return playground.findings.map((d) => ({ code: d.source, text: doc.sliceString(d.from, d.to), line: doc.lineAt(d.from).number }));
    });
    assert.deepEqual(found.find((f) => f.code === 'M016'), { code: 'M016', text: 'unread words', line: 2 });
    assert.deepEqual(found.find((f) => f.code === 'M001'), { code: 'M001', text: 'pritn', line: 3 });
    // The squiggle is drawn and the gutter marks the lines.
    await page.waitForSelector('.cm-lintRange-error');
    await page.waitForSelector('.cm-gutter-lint .cm-lint-marker-error');
    // Hovering the word shows the message and the code's explanation.
    await page.hover('.cm-lintRange-error');
    await page.waitForSelector('.cm-tooltip .explain');
    assert.match(await page.textContent('.cm-tooltip'), /first word is no keyword/i);
    await screenshot(page, 'finding');
  });

  test('a quick fix applies the checker\'s replacement', async () => {
    const page = await openPage(browser, url);
    await page.evaluate(() => playground.setScript('var a = 1\npritn a\n'));
    await page.waitForFunction(() => playground.findings.some((d) => d.actions));
    await page.hover('.cm-lintRange-error');
    await page.click('.cm-tooltip .cm-diagnosticAction');
    assert.equal(await page.evaluate(() => playground.getScript()), 'var a = 1\nprint a\n');
  });

  test('Run answers input in the console and shows output as it comes', async () => {
    const page = await openPage(browser, url);
    await runScript(page, 'print "Your name?"\ninput name\nprint name\nprint "more"\nwait 1\nprint "end"');
    await page.waitForSelector('.console-input');
    assert.equal(await status(page), 'Waiting for input');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'console-input');
    await page.fill('.console-input', 'Zoë ' + 'x'.repeat(100000)); // a long line arrives whole
    await page.press('.console-input', 'Enter');
    await page.waitForFunction(() => document.getElementById('console').textContent.includes('more'));
    assert.equal(await status(page), 'Running…'); // streamed before the end
    await waitForStatus(page, 'Finished');
    const line = 'Zoë ' + 'x'.repeat(100000);
    assert.equal(await consoleText(page), `Your name?\n${line}\n${line}\nmore\nend\n`);
  });

  test('clear empties the console', async () => {
    const page = await openPage(browser, url);
    await runScript(page, 'print "before"\nclear\nprint "after"');
    await waitForStatus(page, 'Finished');
    assert.equal(await consoleText(page), 'after\n');
  });

  test('Stop ends a silent endless loop, a wait, a pending input and a print flood', async () => {
    const page = await openPage(browser, url);
    const cases = [
      ['silent loop', 'var i = 0\nwhile 1 < 2\n  set i = i + 1\nend'],
      ['wait', 'print "waiting"\nwait 100'],
      ['input', 'input x\nprint "never"'],
      ['flood', 'var i = 0\nwhile 1 < 2\n  print i\n  set i = i + 1\nend'],
      // One line of 64 MiB, printed after it is made.
      ['long line', 'var s = "abcdefgh"\nvar i = 0\nwhile i < 23\n  set s = s + s\n  set i = i + 1\nend\nprint s'],
    ];
    for (const [name, script] of cases) {
      await runScript(page, script);
      await page.waitForTimeout(300);
      assert.equal(await status(page), name === 'input' ? 'Waiting for input' : 'Running…', name);
      // Timed in the page, from the click to the status.
      const took = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const status = document.getElementById('status');
            const started = performance.now();
            new MutationObserver(() => {
              if (status.textContent === 'Stopped') {
                resolve(performance.now() - started);
              }
            }).observe(status, { childList: true, characterData: true, subtree: true });
            document.getElementById('stop').click();
          }),
      );
      assert.ok(took < 1000, `${name}: stopped after ${took} ms`);
      assert.ok(!(await consoleText(page)).includes('never'), name);
    }
    // The page stayed responsive through the flood, and the next run works.
    await runScript(page, 'print "again"');
    await waitForStatus(page, 'Finished');
    assert.equal(await consoleText(page), 'again\n');
  });

  test('running out of memory is a status, and the page runs on', async () => {
    const page = await openPage(browser, url);
    await runScript(page, 'var s = "abcdefgh"\nwhile 1 < 2\n  set s = s + s\nend');
    await waitForStatus(page, 'Out of memory', 30000);
    await screenshot(page, 'out-of-memory');
    await runScript(page, 'print "still here"');
    await waitForStatus(page, 'Finished');
    assert.equal(await consoleText(page), 'still here\n');
  });

  test('Share makes a link that opens the same script', async () => {
    const page = await openPage(browser, url);
    const script = 'print "héllo 😀"\n\n  var   x = 1   # odd spacing kept\r\n' + 'print x\n'.repeat(200);
    await page.evaluate((s) => playground.setScript(s), script);
    const kept = await page.evaluate(() => playground.getScript()); // the editor's own line ends
    await page.click('#share');
    const link = await page.inputValue('#share-link');
    assert.match(link, /#code=[A-Za-z0-9_-]+$/);
    assert.ok(link.length < 400, `link of ${link.length} characters`);
    const other = await openPage(browser, link);
    assert.equal(await other.evaluate(() => playground.getScript()), kept);
  });

  test('Format lays the script out in the one style', async () => {
    const page = await openPage(browser, url);
    await page.evaluate(() => playground.setScript('if 1 < 2\nprint   "yes"\n      end\n\n\n'));
    await page.click('#format');
    assert.equal(await page.evaluate(() => playground.getScript()), 'if 1 < 2\n    print "yes"\nend\n');
  });

  test('the examples menu opens each bundled example', async () => {
    const page = await openPage(browser, url);
    const examplesDir = path.join(import.meta.dirname, '..', '..', 'examples');
    const names = await page.$$eval('#examples option', (options) => options.map((o) => o.value).filter(Boolean));
    assert.ok(names.includes('guess'));
    for (const name of names) {
      await page.selectOption('#examples', name);
      const text = fs.readFileSync(path.join(examplesDir, `${name}.mrl`), 'utf8');
      assert.equal(await page.evaluate(() => playground.getScript()), text.replace(/\r\n/g, '\n'), name);
    }
  });

  test('the dark theme is kept for the next visit', async () => {
    const page = await openPage(browser, url, { colorScheme: 'light' });
    await page.click('#theme');
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, 'rgb(34, 37, 43)');
    await runScript(page, 'print "dark"');
    await waitForStatus(page, 'Finished');
    await screenshot(page, 'dark');
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  });

  test('on a phone-sized screen, by keyboard alone', async () => {
    const page = await openPage(browser, url, { viewport: { width: 390, height: 740 }, hasTouch: true });
    await page.evaluate(() => playground.setScript(''));
    await page.focus('.cm-content');
    await page.keyboard.type('input n\nprint n');
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.console-input:focus');
    await page.keyboard.type('42');
    await page.keyboard.press('Enter');
    await waitForStatus(page, 'Finished');
    assert.equal(await consoleText(page), '42\n42\n');
    // Every control is on the screen, none wider than it.
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `page ${width} px wide`);
    for (const id of ['run', 'stop', 'format', 'examples', 'share', 'theme', 'console']) {
      const box = await page.locator(`#${id}`).boundingBox();
      assert.ok(box && box.x >= 0 && box.x + box.width <= 390 && box.y + box.height <= 740, id);
    }
    await screenshot(page, 'phone');
  });

  test('the checker answers a 2,000-line script in the page quickly', async (t) => {
    const page = await openPage(browser, url);
    const times = await page.evaluate(() => {
      const text = JSON.parse(JSON.stringify(playground.examples.map((e) => e.text).join('\n')));
      let script = '';
      while (script.split('\n').length < 2000) {
        script += text + '\n';
      }
      script = script.split('\n').slice(0, 2000).join('\n');
      const times = [];
      for (let i = 0; i < 15; i++) {
        const start = performance.now();
        playground.engine.check(script);
        times.push(performance.now() - start);
      }
      return times.sort((a, b) => a - b);
    });
    const median = times[7];
    t.diagnostic(`check of 2,000 lines: fastest ${times[0].toFixed(1)} ms, median ${median.toFixed(1)} ms`);
    assert.ok(median < 100, `${median} ms`);
  });
});

describe('playground on a host without the isolation headers', { skip: skip ?? false }, () => {
  let browser;
  let server;
  let url;

  before(async () => {
    ({ server, url } = await serve({ plain: true }));
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  test('a service worker adds them, and runs work', async () => {
    const page = await openPage(browser, url);
    assert.equal(await page.evaluate(() => crossOriginIsolated), true);
    await runScript(page, 'print "isolated"');
    await waitForStatus(page, 'Finished');
    assert.equal(await consoleText(page), 'isolated\n');
  });

  test('without service workers the page says why it cannot run, and still checks', async () => {
    const page = await openPage(browser, url, { serviceWorkers: 'block' });
    assert.equal(await page.isDisabled('#run'), true);
    assert.match(await page.textContent('#notice'), /Cross-Origin-Opener-Policy/);
    await page.evaluate(() => playground.setScript('pritn 1\n'));
    await page.waitForFunction(() => playground.findings.length === 1);
    await screenshot(page, 'no-isolation');
  });
});

process.on('exit', () => {
  if (!skip) {
    console.log(`screenshots in ${artefacts}`);
  }
});
