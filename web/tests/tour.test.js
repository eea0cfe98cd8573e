// The tour (src/tour.js): its lessons as the page gets them from docs/tour, each exercise checked
// through the page's module (a solution passes, the starter fails), and the Tour view in a real
// browser: a lesson at its link, Previous and Next, checking when run, progress kept.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { readTour } from '../tour/lessons.mjs';
import { compareOutput, runForCheck } from '../src/tour-run.js';
import { launch, missing, openPage, screenshot, serve, site } from './browser.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const lessons = readTour(path.join(here, '..', '..', 'docs', 'tour'));

describe('tour lessons', () => {
  test('every lesson has a title, an exercise with checks, and links only to lessons that exist', () => {
    assert.ok(lessons.length >= 15 && lessons.length <= 25, `${lessons.length} lessons`);
    const ids = new Set(lessons.map((lesson) => lesson.id));
    for (const lesson of lessons) {
      assert.match(lesson.title, /^\d+\. \S/, lesson.id);
      assert.ok(lesson.starter !== null && lesson.solution !== null && lesson.checks.length > 0, lesson.id);
      assert.ok(lesson.examples.length > 0 && lesson.examples.every((e) => e.output !== ''), lesson.id);
      for (const [, target] of lesson.html.matchAll(/href="#tour\/([\w-]+)"/g)) {
        assert.ok(ids.has(target), `${lesson.id} links to ${target}`);
      }
      assert.doesNotMatch(lesson.html, /href="[^"#]*\.md/, `${lesson.id} links to a file the page does not have`);
    }
  });

  test('a wrong answer is told the first line that differs', () => {
    const cases = [
      ['a\nb\n', 'a\nb\n', null],
      ['a\nb\n', 'a\nc\n', 'line 2: expected "b", printed "c"'],
      ['a\nb\n', 'a\n', 'line 2: expected "b", but nothing more was printed'],
      ['a\n', 'a\nb\n', 'line 2: printed "b", but nothing more was expected'],
      ['a\n', '', 'line 1: expected "a", but nothing more was printed'],
      ['a b\n', 'a  b\n', 'line 1: expected "a b", printed "a  b"'],
    ];
    for (const [expected, got, told] of cases) {
      assert.equal(compareOutput(expected, got), told, JSON.stringify([expected, got]));
    }
  });
});

// The page's module, run under node as the check worker runs it in the browser.
const moduleFile = path.join(site, 'marlun.js');
describe('tour exercises through the page\'s module', { skip: fs.existsSync(moduleFile) ? false : `no ${moduleFile}` }, () => {
  let createMarlun;
  let options;
  before(async () => {
    createMarlun = createRequire(import.meta.url)(moduleFile);
    const wasm = await WebAssembly.compile(fs.readFileSync(path.join(site, 'marlun.wasm')));
    options = {
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
    };
  });

  const verdict = async (source, checks) => {
    for (const { input, output } of checks) {
      const run = await runForCheck(createMarlun, source, input, options);
      const differs = run.status === 'finished' ? compareOutput(output, run.output) : run.status;
      if (differs) {
        return differs;
      }
    }
    return null;
  };

  test('every solution passes its checks, and neither the starter nor an empty script does', async () => {
    for (const lesson of lessons) {
      assert.equal(await verdict(lesson.solution, lesson.checks), null, `${lesson.id}: the solution`);
      assert.notEqual(await verdict(lesson.starter, lesson.checks), null, `${lesson.id}: the starter`);
      assert.notEqual(await verdict('', lesson.checks), null, `${lesson.id}: an empty script`);
    }
  });

  test('every example prints what its lesson shows', async () => {
    for (const lesson of lessons) {
      for (const example of lesson.examples) {
        const run = await runForCheck(createMarlun, example.source, example.input, options);
        assert.equal(run.output, example.output, `${lesson.id}: ${example.source}`);
      }
    }
  });
});

const skip = missing() ?? (fs.existsSync(path.join(site, 'tour.json')) ? null : `no tour.json in ${site}`);
describe('tour view', { skip: skip ?? false }, () => {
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

  const openTour = async (context, hash) => {
    const page = await context.newPage();
    page.setDefaultTimeout(10000);
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.goto(url + hash);
    await page.waitForSelector('body[data-tour="ready"]');
    return page;
  };
  const heading = (page) => page.textContent('.tour-lesson h1');
  const script = (page) => page.evaluate(() => playground.getScript());
  const result = (page) => page.textContent('.tour-result');
  const arithmetic = lessons.find((lesson) => lesson.id.endsWith('-arithmetic'));
  const input = lessons.find((lesson) => lesson.id.endsWith('-input'));

  test('a lesson opens at its link with its exercise in the editor; Previous and Next move', async () => {
    const page = await openPage(browser, url);
    assert.equal(await page.isVisible('#side'), false, 'the playground alone, without a tour link');
    const context = page.context();
    const tour = await openTour(context, `#tour/${input.id}`);
    assert.equal(await heading(tour), input.title);
    assert.equal(await script(tour), input.starter);
    await screenshot(tour, 'tour');
    await tour.click('.tour-next');
    await tour.waitForFunction((t) => document.querySelector('.tour-lesson h1').textContent === t, lessons[lessons.indexOf(input) + 1].title);
    assert.equal(await tour.evaluate(() => location.hash), `#tour/${lessons[lessons.indexOf(input) + 1].id}`);
    await tour.click('.tour-previous');
    await tour.waitForFunction((t) => document.querySelector('.tour-lesson h1').textContent === t, input.title);
    assert.deepEqual(tour.errors, []);
    await context.close();
  });

  test('checking says what differs, then "Correct!", on Check and when a run ends; progress stays', async (t) => {
    const context = await browser.newContext();
    const page = await openTour(context, `#tour/${input.id}`);
    await page.click('.tour-check');
    await page.waitForFunction(() => /^Not yet/.test(document.querySelector('.tour-result').textContent));
    assert.match(await result(page), /With the input "Ada\\nLondon", line 1: expected "Ada lives in London.", but nothing more was printed/);
    await page.evaluate((s) => playground.setScript(s), input.solution);
    await page.click('.tour-check');
    await page.waitForFunction(() => document.querySelector('.tour-result').textContent === 'Correct!');

    // An exercise without input is checked as soon as a run of it ends.
    await page.evaluate((id) => (location.hash = `#tour/${id}`), arithmetic.id);
    await page.waitForFunction((t) => document.querySelector('.tour-lesson h1').textContent === t, arithmetic.title);
    const canRun = await page.evaluate(() => playground.canRun);
    t.diagnostic(canRun ? 'checked when a run ended' : 'this page cannot run scripts: checked by Check only');
    if (canRun) {
      await page.evaluate((s) => playground.setScript(s), arithmetic.solution);
      await page.click('#run');
      await page.waitForFunction(() => document.querySelector('.tour-result').textContent === 'Correct!');
    }

    // Solved lessons are marked, and the learner's script for each lesson comes back.
    await page.evaluate((id) => (location.hash = `#tour/${id}`), input.id);
    await page.waitForFunction((t) => document.querySelector('.tour-lesson h1').textContent === t, input.title);
    assert.equal(await script(page), input.solution);
    await page.reload();
    await page.waitForSelector('body[data-tour="ready"]');
    assert.equal(await script(page), input.solution);
    const marked = await page.$$eval('.tour-menu option', (options) => options.filter((o) => o.text.startsWith('✓')).map((o) => o.value));
    assert.deepEqual(marked, canRun ? [arithmetic.id, input.id].sort() : [input.id]);
    assert.deepEqual(page.errors, []);
    await context.close();
  });

  test('a script that never ends is stopped and reported', async () => {
    const context = await browser.newContext();
    const page = await openTour(context, `#tour/${arithmetic.id}`);
    await page.evaluate(() => playground.setScript('set i = 0\nwhile i == i\n    set i = 0\nend\n'));
    await page.click('.tour-check');
    await page.waitForFunction(() => /still running/.test(document.querySelector('.tour-result').textContent), null, { timeout: 15000 });
    await context.close();
  });
});
