// The module's entry points (web/glue.cpp) as JavaScript functions over texts. Used by the page,
// by each run's worker and by the command line that runs the tests under node.

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** How a run ended, by the number marlun_run returns. */
export const runStatuses = ['finished', 'out of memory', 'stopped', 'internal error', 'calls too deep'];

/** The longest text a script may make in the page: a longer one counts as running out of memory. */
export const maxTextSize = 128 * 1024 * 1024;

export class Engine {
  constructor(module) {
    this.module = module;
  }

  // Copies the text into the module's memory, calls fn with its address and size, and frees it.
  withText(text, fn) {
    const m = this.module;
    const bytes = typeof text === 'string' ? encoder.encode(text) : text;
    const address = m._malloc(Math.max(bytes.length, 1));
    if (address === 0) {
      throw new Error('out of memory');
    }
    try {
      m.HEAPU8.set(bytes, address);
      return fn(address, bytes.length);
    } finally {
      m._free(address);
    }
  }

  answer() {
    const m = this.module;
    const address = m._marlun_answer();
    return decoder.decode(m.HEAPU8.subarray(address, address + m._marlun_answer_size()));
  }

  /** The checker's findings; lines and columns count from 1, columns in bytes of the line. */
  check(text) {
    return this.withText(text, (a, n) => {
      this.module._marlun_check(a, n);
      return JSON.parse(this.answer());
    });
  }

  /** {text, notes} of the script laid out in the one style, or null. */
  format(text) {
    return this.withText(text, (a, n) => {
      this.module._marlun_format(a, n);
      return JSON.parse(this.answer());
    });
  }

  /** The statement table: [{keyword, form, summary, block}]. */
  statements() {
    this.module._marlun_statements();
    return JSON.parse(this.answer());
  }

  /** Runs a script on the console functions the module was given; how it ended. */
  run(text, { terminal = true, textLimit = maxTextSize } = {}) {
    return runStatuses[this.withText(text, (a, n) => this.module._marlun_run(a, n, terminal, textLimit))];
  }
}

/**
 * The UTF-16 offset within line (a JavaScript string) of the byte column (from 1) the checker
 * reports: the same character once the line is encoded as UTF-8.
 */
export function byteColumnToOffset(line, column) {
  let bytes = 0;
  let offset = 0;
  const target = column - 1;
  while (offset < line.length && bytes < target) {
    const code = line.codePointAt(offset);
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    offset += code >= 0x10000 ? 2 : 1;
  }
  return offset;
}
