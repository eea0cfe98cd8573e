// The tour: a lesson of docs/tour beside the playground's editor (tour.json, made from the same
// Markdown files), Previous and Next, every lesson at its own link (#tour/05-input), and the
// exercise checked each time a run ends or Check is pressed: "Correct" or the first line that
// differs. What the learner wrote in each lesson and which lessons they solved stay in
// localStorage.
import { compareOutput } from './tour-run.js';

const STORE = 'marlun-tour';
/** How long one check may run before it counts as never ending. */
const CHECK_MS = 5000;

function loadProgress() {
  try {
    const saved = JSON.parse(localStorage.getItem(STORE) ?? '{}');
    return { solved: saved.solved ?? {}, drafts: saved.drafts ?? {}, last: saved.last ?? null };
  } catch {
    return { solved: {}, drafts: {}, last: null };
  }
}

function element(tag, properties = {}, children = []) {
  const node = Object.assign(document.createElement(tag), properties);
  node.append(...children);
  return node;
}

const inputText = (input) => (input === '' ? 'no input' : `the input ${JSON.stringify(input.replace(/\n$/, ''))}`);

export class Tour {
  constructor(playground) {
    this.playground = playground;
    this.pane = element('div', { className: 'tour' });
    this.lessons = [];
    this.current = null;
    this.progress = loadProgress();
    this.checking = 0; // the number of the latest check, so that an older one's answer is dropped
  }

  async load() {
    try {
      this.lessons = await (await fetch('tour.json')).json();
    } catch {
      this.lessons = [];
    }
    if (this.lessons.length === 0) {
      return;
    }
    const previous = element('button', { type: 'button', className: 'tour-previous', textContent: '← Previous' });
    const next = element('button', { type: 'button', className: 'tour-next', textContent: 'Next →' });
    const menu = element('select', { className: 'tour-menu', title: 'Go to a lesson' });
    const close = element('a', { className: 'tour-close', href: '#', textContent: 'Close', title: 'Leave the tour' });
    previous.onclick = () => this.go(-1);
    next.onclick = () => this.go(1);
    menu.onchange = () => (location.hash = `#tour/${menu.value}`);
    this.article = element('article', { className: 'tour-lesson' });
    this.article.onclick = (event) => this.tryExample(event);
    this.result = element('p', { className: 'tour-result', role: 'status' });
    this.result.setAttribute('aria-live', 'polite');
    const check = element('button', { type: 'button', className: 'tour-check', textContent: 'Check' });
    check.onclick = () => this.check();
    const reset = element('button', { type: 'button', className: 'tour-reset', textContent: 'Start over' });
    reset.onclick = () => this.playground.setScript(this.current.starter ?? '');
    this.pane.replaceChildren(
      element('nav', { className: 'tour-nav' }, [previous, menu, next, close]),
      this.article,
      element('div', { className: 'tour-exercise' }, [check, reset, this.result]),
    );
    this.elements = { previous, next, menu };
    this.playground.runEnded.push(() => {
      if (this.current && this.shown()) {
        this.check();
      }
    });
    this.playground.view.dom.addEventListener('input', () => this.keepDraft());
    window.addEventListener('hashchange', () => this.route());
    window.addEventListener('pagehide', () => this.keepDraft());
    this.route();
  }

  route() {
    const match = /^#tour(?:\/([\w-]+))?$/.exec(location.hash);
    if (!match) {
      this.keepDraft();
      this.current = null;
      if (this.shown()) {
        this.playground.showSide(null);
      }
      return;
    }
    const wanted = this.lessons.find((lesson) => lesson.id === match[1])
      ?? this.lessons.find((lesson) => lesson.id === this.progress.last)
      ?? this.lessons[0];
    if (match[1] !== wanted.id) {
      history.replaceState(null, '', `#tour/${wanted.id}`);
    }
    this.show(wanted);
  }

  show(lesson) {
    if (this.current === lesson && this.shown()) {
      return;
    }
    this.keepDraft();
    this.current = lesson;
    this.progress.last = lesson.id;
    this.save();
    if (!this.shown()) {
      this.playground.showSide(this.pane);
    }
    this.article.innerHTML = lesson.html;
    this.pane.parentElement.scrollTop = 0;
    const index = this.lessons.indexOf(lesson);
    this.elements.previous.disabled = index === 0;
    this.elements.next.disabled = index === this.lessons.length - 1;
    this.drawMenu();
    this.showResult(this.progress.solved[lesson.id] ? 'Solved before: run it again to check it.' : '', '');
    this.playground.setScript(this.progress.drafts[lesson.id] ?? lesson.starter ?? '');
    document.title = `${lesson.title} · marlun tour`;
  }

  shown() {
    return this.pane.isConnected && !this.pane.parentElement.hidden;
  }

  drawMenu() {
    const { menu } = this.elements;
    menu.replaceChildren(
      ...this.lessons.map((lesson) => new Option(`${this.progress.solved[lesson.id] ? '✓ ' : ''}${lesson.title}`, lesson.id)),
    );
    menu.value = this.current.id;
  }

  go(step) {
    const index = this.lessons.indexOf(this.current) + step;
    if (index >= 0 && index < this.lessons.length) {
      location.hash = `#tour/${this.lessons[index].id}`;
    }
  }

  tryExample(event) {
    const button = event.target.closest('.tour-try');
    if (!button) {
      return;
    }
    const example = this.current.examples[Number(button.dataset.example)];
    this.keepDraft();
    this.playground.setScript(example.source);
    this.showResult('The example is in the editor: run it, change it. "Start over" brings the exercise back.', '');
  }

  keepDraft() {
    if (!this.current) {
      return;
    }
    const text = this.playground.getScript();
    if (this.current.examples.some((example) => example.source === text)) {
      return; // an example tried out is not the learner's answer
    }
    if (text === (this.current.starter ?? '')) {
      delete this.progress.drafts[this.current.id];
    } else {
      this.progress.drafts[this.current.id] = text;
    }
    this.save();
  }

  save() {
    try {
      localStorage.setItem(STORE, JSON.stringify(this.progress));
    } catch {
      // without storage, progress lasts until the page is closed
    }
  }

  showResult(text, kind) {
    this.result.textContent = text;
    this.result.dataset.result = kind;
  }

  /** Runs the editor's script on every check of the lesson's exercise and says how it went. */
  async check() {
    const lesson = this.current;
    if (!lesson || lesson.checks.length === 0 || !this.playground.wasm) {
      return;
    }
    const number = ++this.checking;
    const source = this.playground.getScript();
    if (lesson.examples.some((example) => example.source === source)) {
      return; // a run of an example is no answer to the exercise
    }
    this.keepDraft();
    this.showResult('Checking…', 'checking');
    let verdict = null;
    for (const { input, output } of lesson.checks) {
      const run = await this.runOnce(source, input);
      if (number !== this.checking) {
        return;
      }
      const differs = run.status === 'finished' ? compareOutput(output, run.output) : run.status;
      if (differs) {
        verdict = `Not yet. With ${inputText(input)}, ${differs}.`;
        break;
      }
    }
    if (verdict) {
      this.showResult(verdict, 'wrong');
      return;
    }
    this.progress.solved[lesson.id] = true;
    this.save();
    this.drawMenu();
    this.showResult('Correct!', 'correct');
  }

  runOnce(source, input) {
    return new Promise((resolve) => {
      const worker = new Worker('tour-worker.js');
      const timer = setTimeout(() => {
        worker.terminate();
        resolve({ output: '', status: `the script was still running after ${CHECK_MS / 1000} s (a loop that never ends?)` });
      }, CHECK_MS);
      worker.onmessage = ({ data }) => {
        clearTimeout(timer);
        worker.terminate();
        resolve(data);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        clearTimeout(timer);
        worker.terminate();
        resolve({ output: '', status: `internal error: ${event.message}` });
      };
      worker.postMessage({ wasm: this.playground.wasm, source, input });
    });
  }
}

// The page's playground is ready once its module is loaded and its script is set.
function whenReady(callback) {
  if (document.body.dataset.ready === 'true') {
    callback();
    return;
  }
  const observer = new MutationObserver(() => {
    if (document.body.dataset.ready === 'true') {
      observer.disconnect();
      callback();
    }
  });
  observer.observe(document.body, { attributes: true, attributeFilter: ['data-ready'] });
}

whenReady(() => {
  window.tour = new Tour(window.playground);
  window.tour.load().then(() => document.body.setAttribute('data-tour', 'ready'));
});
