// The tour's lessons for the page, read from the same Markdown files as the docs (docs/tour):
// each lesson's text as HTML, its examples, and its exercise (the starter put in the editor, the
// checks its output must pass, the solution). The blocks follow docs/tour/README.md, "For authors".
import fs from 'node:fs';
import path from 'node:path';
import { Marked } from 'marked';

const LESSON_FILE = /^(\d+-[\w-]+)\.md$/;

const escapeHtml = (text) =>
  text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

/** One lesson from its file name (without .md) and its Markdown. */
export function readLesson(id, markdown) {
  const marked = new Marked();
  const tokens = marked.lexer(markdown);
  const lesson = { id, title: '', html: '', examples: [], starter: null, checks: [], solution: null };
  let pendingInput = null; // an `input check` waiting for its `output check`
  let lastExample = null; // the example an `input` or `output` block belongs to
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.type === 'heading' && token.depth === 1 && !lesson.title) {
      lesson.title = token.text;
    }
    if (token.type !== 'code') {
      continue;
    }
    const [kind = '', ...flags] = (token.lang ?? '').split(/\s+/).filter(Boolean);
    const text = token.text === '' ? '' : `${token.text}\n`;
    const flag = flags.join(' ');
    let html = `<pre class="tour-block"><code>${escapeHtml(text)}</code></pre>`;
    if (kind === 'marlun' && flag === '') {
      lastExample = { source: text, input: '', output: '' };
      html = `<div class="tour-example"><pre><code>${escapeHtml(text)}</code></pre>`
        + `<button type="button" class="tour-try" data-example="${lesson.examples.length}">Try it</button></div>`;
      lesson.examples.push(lastExample);
    } else if (kind === 'input' && flag === '') {
      if (lastExample) {
        lastExample.input = text;
      }
      html = `<div class="tour-io"><span>typed</span><pre class="tour-input"><code>${escapeHtml(text)}</code></pre></div>`;
    } else if (kind === 'output' && flag === '') {
      if (lastExample) {
        lastExample.output = text;
      }
      lastExample = null;
      html = `<div class="tour-io"><span>prints</span><pre class="tour-output"><code>${escapeHtml(text)}</code></pre></div>`;
    } else if (kind === 'marlun' && flag === 'exercise') {
      lesson.starter = text;
      html = '<p class="tour-starter">Your script starts in the editor. Run it to check it.</p>';
    } else if (kind === 'input' && flag === 'check') {
      pendingInput = text;
      html = `<div class="tour-io"><span>given the input</span><pre class="tour-input"><code>${escapeHtml(text)}</code></pre></div>`;
    } else if (kind === 'output' && flag === 'check') {
      lesson.checks.push({ input: pendingInput ?? '', output: text });
      pendingInput = null;
      html = `<div class="tour-io"><span>it must print</span><pre class="tour-output"><code>${escapeHtml(text)}</code></pre></div>`;
    } else if (kind === 'marlun' && flag === 'solution') {
      lesson.solution = text;
      html = `<pre class="tour-solution"><code>${escapeHtml(text)}</code></pre>`;
    }
    tokens[i] = { type: 'html', block: true, raw: html, text: html };
  }
  // Links to other lessons open them in the page; links elsewhere in the docs become plain text.
  marked.use({
    renderer: {
      link({ href, tokens: inner }) {
        const text = this.parser.parseInline(inner);
        const target = href.match(/^(?:\.\/)?([\w-]+)\.md(#[\w-]*)?$/);
        if (target && LESSON_FILE.test(`${target[1]}.md`)) {
          return `<a href="#tour/${target[1]}">${text}</a>`;
        }
        if (/^https?:\/\//.test(href)) {
          return `<a href="${escapeHtml(href)}" target="_blank" rel="noopener">${text}</a>`;
        }
        return text;
      },
    },
  });
  lesson.html = marked.parser(tokens);
  return lesson;
}

/** Every lesson of the folder, in order. */
export function readTour(folder) {
  return fs
    .readdirSync(folder)
    .filter((name) => LESSON_FILE.test(name))
    .sort()
    .map((name) => readLesson(name.replace(/\.md$/, ''), fs.readFileSync(path.join(folder, name), 'utf8')));
}

/** Writes tour.json, the lessons of the folder, into the page's folder. */
export function writeTour(folder, out) {
  fs.writeFileSync(path.join(out, 'tour.json'), JSON.stringify(readTour(folder)));
}
