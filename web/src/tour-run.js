// One run of a tour exercise: the learner's script with the check's input, its output kept, no
// pauses, in a module of its own. Used by the page's check worker and by the tests under node.
import { Engine } from './engine.js';

/** The most output a check keeps: a script that prints more is stopped there. */
export const CHECK_OUTPUT_BYTES = 1 << 20;

/**
 * Runs source with input (a text) through a fresh module made by createMarlun (with options such
 * as instantiateWasm); resolves to {output, status}.
 */
export async function runForCheck(createMarlun, source, input, options = {}) {
  const given = new TextEncoder().encode(input);
  let offset = 0;
  const chunks = [];
  let size = 0;
  const module = await createMarlun({
    ...options,
    hostWrite(bytes) {
      if (size + bytes.length > CHECK_OUTPUT_BYTES) {
        return false;
      }
      chunks.push(bytes.slice());
      size += bytes.length;
      return true;
    },
    hostRead(buffer) {
      const count = Math.min(buffer.length, given.length - offset);
      buffer.set(given.subarray(offset, offset + count));
      offset += count;
      return count; // 0: the end of the input
    },
    hostSleep: () => true,
  });
  const status = new Engine(module).run(source, { terminal: false });
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return { output: new TextDecoder().decode(bytes), status };
}

const show = (line) => JSON.stringify(line);

/** null when got is what was expected, else a sentence on the first line that differs. */
export function compareOutput(expected, got) {
  if (expected === got) {
    return null;
  }
  const want = expected.split('\n');
  const have = got.split('\n');
  for (let i = 0; ; i++) {
    if (want[i] === have[i]) {
      continue;
    }
    const line = `line ${i + 1}`;
    const ended = i >= have.length || (i === have.length - 1 && have[i] === '');
    const extra = i >= want.length || (i === want.length - 1 && want[i] === '');
    if (ended) {
      return `${line}: expected ${show(want[i])}, but nothing more was printed`;
    }
    if (extra) {
      return `${line}: printed ${show(have[i])}, but nothing more was expected`;
    }
    return `${line}: expected ${show(want[i])}, printed ${show(have[i])}`;
  }
}
