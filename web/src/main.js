// The playground page: an editor with the checker's findings, a console for runs, examples,
// links that share a script and two themes. window.playground is the page's one Playground, for
// views built on top of it (a lesson beside the editor) and for the tests.
/* global createMarlun */
import { EditorView, basicSetup } from 'codemirror';
import { Compartment, EditorState, Prec } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { oneDark } from '@codemirror/theme-one-dark';
import { Engine } from './engine.js';
import { marlunLanguage, checking } from './language.js';
import { Run } from './runner.js';
import { decodeScript, encodeScript } from './share.js';

const $ = (id) => document.getElementById(id);
const CLEAR = '\x1b[2J\x1b[H';
const CONSOLE_CHARS = 1 << 19; // the console keeps this much of the latest output
const statusText = {
  finished: 'Finished',
  stopped: 'Stopped',
  'out of memory': 'Out of memory: the script asked for more than the page can give',
  'internal error': 'Internal error',
  'calls too deep': 'Calls nested too deeply: a function that calls itself without end?',
};

// Compiles the module once; every run instantiates it afresh on its own worker.
// The page's head starts compiling it; a server that sends it with another type than
// application/wasm makes that fail, and then it is compiled from its bytes.
async function compileModule() {
  const early = await window.marlunWasm;
  return early ?? WebAssembly.compile(await (await fetch('marlun.wasm')).arrayBuffer());
}

// Runs need shared memory, which needs the page isolated from other origins. Where the server
// does not send the headers for it, a service worker adds them, once the page is loaded again.
async function isolate() {
  if (self.crossOriginIsolated) {
    return true;
  }
  if (!('serviceWorker' in navigator) || !window.isSecureContext) {
    return false;
  }
  if (sessionStorage.getItem('marlun-isolating')) {
    sessionStorage.removeItem('marlun-isolating');
    return false; // loaded again under the service worker, and still not isolated
  }
  try {
    await navigator.serviceWorker.register('sw.js');
    // A browser that refuses service workers here may leave this unanswered.
    const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error('timeout')), 3000));
    await Promise.race([navigator.serviceWorker.ready, timeout]);
    sessionStorage.setItem('marlun-isolating', '1');
    location.reload();
    return new Promise(() => {}); // the page goes away
  } catch {
    return false;
  }
}

// The console: finished lines in blocks (each piece of output laid out once, however long the
// console grows), then the line being written, where input is typed. Output is drawn once a
// frame, and only the latest CONSOLE_CHARS are kept.
class Console {
  constructor(element) {
    this.element = element;
    this.reset();
  }

  reset() {
    this.current = document.createElement('div');
    this.current.className = 'console-line';
    this.current.append('');
    this.element.replaceChildren(this.current);
    this.size = 0;
    this.held = ''; // the start of a clear sequence, split between two pieces of output
    this.pending = '';
  }

  output(text) {
    this.pending += text;
    this.frame ??= requestAnimationFrame(() => this.flush());
  }

  /** Draws what came since the last frame. */
  flush() {
    cancelAnimationFrame(this.frame);
    this.frame = null;
    let text = this.held + this.pending;
    this.pending = '';
    this.held = '';
    for (let end = CLEAR.length - 1; end > 0; end--) {
      if (text.endsWith(CLEAR.slice(0, end))) {
        this.held = text.slice(text.length - end);
        text = text.slice(0, text.length - end);
        break;
      }
    }
    const cleared = text.lastIndexOf(CLEAR);
    if (cleared >= 0) {
      const held = this.held;
      this.reset();
      this.held = held;
      text = text.slice(cleared + CLEAR.length);
    }
    if (!text) {
      return;
    }
    const atEnd = this.element.scrollTop + this.element.clientHeight >= this.element.scrollHeight - 4;
    const line = this.current.firstChild;
    const lineEnd = text.lastIndexOf('\n');
    if (lineEnd >= 0) {
      const block = document.createElement('div');
      block.textContent = line.data + text.slice(0, lineEnd + 1);
      this.current.before(block);
      line.data = text.slice(lineEnd + 1);
    } else {
      line.data += text;
    }
    if (line.data.length > CONSOLE_CHARS) {
      // A line that never ends keeps only its latest part, as the console keeps its latest lines.
      this.size -= line.data.length - CONSOLE_CHARS;
      line.data = line.data.slice(-CONSOLE_CHARS);
    }
    this.size += text.length;
    while (this.size > CONSOLE_CHARS && this.element.firstChild !== this.current) {
      this.size -= this.element.firstChild.textContent.length;
      this.element.firstChild.remove();
    }
    if (atEnd) {
      this.element.scrollTop = this.element.scrollHeight;
    }
  }

  /** An input field at the end of the output; onLine gets what is typed when Enter is pressed. */
  ask(onLine) {
    this.flush();
    const field = document.createElement('input');
    field.type = 'text';
    field.className = 'console-input';
    field.setAttribute('aria-label', 'Input for the script');
    field.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        const line = field.value;
        field.remove();
        this.output(line + '\n');
        this.flush();
        onLine(line);
      }
    });
    this.current.append(field);
    this.element.scrollTop = this.element.scrollHeight;
    field.focus({ preventScroll: true });
  }

  dropInput() {
    this.element.querySelector('.console-input')?.remove();
  }
}

export class Playground {
  constructor() {
    this.console = new Console($('console'));
    this.run = null;
    this.engine = null;
    this.wasm = null;
    this.canRun = false;
    this.language = new Compartment();
    this.theme = new Compartment();
    this.findings = [];
    this.runEnded = []; // listeners for the end of each run, given its status
    this.view = new EditorView({
      parent: $('editor'),
      state: EditorState.create({
        doc: '',
        extensions: [
          Prec.high(
            keymap.of([
              { key: 'Mod-Enter', run: () => (this.start(), true) },
              { key: 'Mod-.', run: () => (this.stop(), true) },
              { key: 'Shift-Alt-f', run: () => (this.format(), true) },
            ]),
          ),
          basicSetup,
          this.language.of([]),
          this.theme.of(this.dark ? oneDark : []),
          EditorView.contentAttributes.of({ 'aria-label': 'Script' }),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) {
              this.remember();
            }
          }),
        ],
      }),
    });
    $('run').onclick = () => this.start();
    $('stop').onclick = () => this.stop();
    $('format').onclick = () => this.format();
    $('share').onclick = () => this.share();
    $('share-close').onclick = () => ($('share-box').hidden = true);
    $('theme').onclick = () => this.setDark(!this.dark);
    $('examples').onchange = (event) => this.openExample(event.target.value);
    this.setDark(this.dark);
  }

  get dark() {
    return document.documentElement.dataset.theme === 'dark';
  }

  setDark(dark) {
    document.documentElement.dataset.theme = dark ? 'dark' : 'light';
    try {
      localStorage.setItem('marlun-theme', dark ? 'dark' : 'light');
    } catch {
      // a page without storage keeps the theme until it is closed
    }
    $('theme').textContent = dark ? 'Light' : 'Dark';
    $('theme').setAttribute('aria-pressed', String(dark));
    this.view.dispatch({ effects: this.theme.reconfigure(dark ? oneDark : []) });
  }

  async load() {
    const examples = this.loadExamples();
    const pages = fetch('explain.json')
      .then((response) => response.json())
      .catch(() => ({}));
    const [wasm, isolated] = await Promise.all([compileModule(), isolate()]);
    this.wasm = wasm;
    const module = await createMarlun({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
    });
    this.engine = new Engine(module);
    this.pages = {};
    pages.then((loaded) => (this.pages = loaded));
    this.view.dispatch({
      effects: this.language.reconfigure([
        marlunLanguage(this.engine.statements()),
        checking(this.engine, (code) => this.pages[code] ?? '', (diagnostics) => (this.findings = diagnostics)),
      ]),
    });
    this.canRun = isolated && typeof SharedArrayBuffer === 'function';
    $('format').disabled = false;
    $('run').disabled = !this.canRun;
    if (!this.canRun) {
      this.notice(
        'Running needs a page isolated from other origins, which this server does not allow: ' +
          'serve the playground with web/serve, or from a host that sends the headers ' +
          'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp. ' +
          'Checking and formatting work here.',
      );
    }
    this.setStatus(this.canRun ? 'Ready' : 'Cannot run here');
    await examples;
    const shared = await decodeScript(location.hash);
    let saved = null;
    try {
      saved = localStorage.getItem('marlun-script');
    } catch {
      // no storage: start from the first example
    }
    if (shared !== null) {
      this.setScript(shared);
    } else if (saved !== null) {
      this.setScript(saved);
    } else if (this.examples.length > 0) {
      this.setScript(this.examples[0].text);
    }
    document.body.dataset.ready = 'true';
    performance.mark('marlun-ready');
  }

  async loadExamples() {
    try {
      this.examples = await (await fetch('examples.json')).json();
    } catch {
      this.examples = [];
    }
    const menu = $('examples');
    for (const example of this.examples) {
      menu.append(new Option(example.name, example.name));
    }
  }

  openExample(name) {
    const example = this.examples.find((e) => e.name === name);
    if (example) {
      this.setScript(example.text);
    }
    $('examples').value = '';
  }

  remember() {
    if (location.hash.startsWith('#code=')) {
      // The link opened a script that is now being changed: reloading keeps the changes.
      history.replaceState(null, '', location.pathname + location.search);
    }
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      try {
        localStorage.setItem('marlun-script', this.getScript());
      } catch {
        // nothing kept between visits
      }
    }, 500);
  }

  getScript() {
    return this.view.state.doc.toString();
  }

  setScript(text) {
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
  }

  setStatus(text, failed = false) {
    $('status').textContent = text;
    $('status').classList.toggle('failed', failed);
  }

  notice(text) {
    $('notice').textContent = text;
    $('notice').hidden = !text;
  }

  /** Shows content in the second view beside the editor, or hides it with null. */
  showSide(content) {
    const side = $('side');
    side.replaceChildren(...(content ? [content] : []));
    side.hidden = !content;
    $('workspace').classList.toggle('with-side', Boolean(content));
  }

  start() {
    if (!this.canRun) {
      return;
    }
    const previous = this.run;
    this.run = null;
    if (previous && !previous.done) {
      previous.finish('stopped');
    }
    this.console.reset();
    this.setStatus('Running…');
    $('stop').disabled = false;
    const run = new Run(this.wasm, this.getScript(), {
      output: (text) => this.console.output(text),
      wantInput: () => {
        this.setStatus('Waiting for input');
        this.console.ask((line) => {
          this.setStatus('Running…');
          run.answer(line);
        });
      },
      ended: (status) => {
        if (this.run !== run) {
          return;
        }
        this.console.flush();
        this.console.dropInput();
        $('stop').disabled = true;
        this.setStatus(statusText[status] ?? status, status !== 'finished' && status !== 'stopped');
        for (const listener of this.runEnded) {
          listener(status);
        }
      },
    });
    this.run = run;
  }

  stop() {
    this.run?.stop();
  }

  /**
   * Runs a script away from the console, with the given text as its whole input (after it, the
   * end of input), for views that check what a script prints. Its output is what a redirected
   * standard output gets (clear writes nothing). Resolves to {status, output}; a run still going
   * after timeout milliseconds is stopped.
   */
  execute(source, { input = '', timeout = 10000 } = {}) {
    if (!this.canRun) {
      return Promise.resolve({ status: 'cannot run here', output: '' });
    }
    return new Promise((resolve) => {
      let output = '';
      const run = new Run(
        this.wasm,
        source,
        {
          output: (text) => (output += text),
          wantInput: () => {},
          ended: (status) => {
            clearTimeout(timer);
            resolve({ status, output });
          },
        },
        { input, terminal: false },
      );
      const timer = setTimeout(() => run.stop(), timeout);
    });
  }

  format() {
    if (!this.engine) {
      return;
    }
    const result = this.engine.format(this.getScript());
    if (!result) {
      this.setStatus('Could not format the script', true);
      return;
    }
    if (result.text !== this.getScript()) {
      this.setScript(result.text);
    }
    this.setStatus(
      result.notes.length
        ? `Formatted; left as they were: ${result.notes.map((n) => `line ${n.line} (${n.message})`).join('; ')}`
        : 'Formatted',
    );
  }

  async share() {
    const fragment = await encodeScript(this.getScript());
    const link = `${location.origin}${location.pathname}#${fragment}`;
    history.replaceState(null, '', `#${fragment}`);
    $('share-link').value = link;
    $('share-box').hidden = false;
    $('share-link').focus();
    $('share-link').select();
    try {
      await navigator.clipboard.writeText(link);
      this.setStatus('Link copied');
    } catch {
      this.setStatus('Copy the link from the box');
    }
  }
}

window.playground = new Playground();
window.playground.load().catch((error) => {
  window.playground.setStatus('Could not load the interpreter', true);
  window.playground.notice(`The interpreter did not load: ${error.message ?? error}`);
});
