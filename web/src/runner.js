// Runs scripts for the page, each in a fresh worker, and carries its console both ways.
import {
  createChannel, INPUT, INPUT_READY, INPUT_SIZE, INPUT_WANTED, READ, RING_BYTES, SLOT_BYTES, STOP,
  WRITTEN,
} from './channel.js';

/** How long a stopped run may take to end by itself before its worker is ended. */
const STOP_GRACE_MS = 250;
/** The most output bytes taken out of the ring each turn, so that a flood leaves the page free. */
const TURN_BYTES = 1 << 15;

export class Run {
  /**
   * @param wasm the compiled module
   * @param source the script's text
   * @param console {output(text), wantInput(), ended(status)}
   * @param options input: the whole input, after which the run finds its end (else the console
   *   is asked for each line); terminal: false for output as a redirected standard output gets it
   */
  constructor(wasm, source, console, { input = null, terminal = true } = {}) {
    this.console = console;
    this.channel = createChannel();
    this.control = new Int32Array(this.channel.control);
    this.ring = new Uint8Array(this.channel.ring);
    this.slot = new Uint8Array(this.channel.slot);
    this.decoder = new TextDecoder();
    this.input = []; // encoded lines the run has not taken yet
    this.inputEnds = false; // once those are taken, the run finds the end of input
    if (input !== null) {
      this.input.push(new TextEncoder().encode(input));
      this.inputEnds = true;
    }
    this.asked = false;
    this.done = false;
    this.worker = new Worker('worker.js');
    this.worker.onmessage = ({ data }) => this.finish(data.status);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.finish(`internal error: ${event.message}`);
    };
    this.worker.postMessage({ wasm, channel: this.channel, source, terminal });
    this.timer = setInterval(() => this.turn(), 16);
  }

  // Takes out what the run wrote, hands over input it waits for.
  turn(budget = TURN_BYTES) {
    let written = Atomics.load(this.control, WRITTEN);
    let read = Atomics.load(this.control, READ);
    let text = '';
    while (written !== read && budget > 0) {
      const start = read & (RING_BYTES - 1);
      const count = Math.min((written - read) | 0, RING_BYTES - start, budget);
      text += this.decoder.decode(this.ring.slice(start, start + count), { stream: true });
      read = (read + count) | 0;
      budget -= count;
      Atomics.store(this.control, READ, read);
      Atomics.notify(this.control, READ);
      written = Atomics.load(this.control, WRITTEN);
    }
    if (text) {
      this.console.output(text);
    }
    if (written !== read) {
      return; // input is only asked for once every byte before it is shown
    }
    if (Atomics.load(this.control, INPUT) === INPUT_WANTED) {
      if (this.input.length > 0 || this.inputEnds) {
        this.sendInput();
      } else if (!this.asked && !this.done) {
        this.asked = true;
        this.console.wantInput();
      }
    }
  }

  sendInput() {
    let bytes = this.input[0] ?? new Uint8Array(0); // nothing left: the end of input
    const count = Math.min(bytes.length, SLOT_BYTES);
    this.slot.set(bytes.subarray(0, count));
    bytes = bytes.subarray(count);
    if (bytes.length === 0) {
      this.input.splice(0, 1);
    } else {
      this.input[0] = bytes; // a long line goes over in pieces, each when the run wants more
    }
    Atomics.store(this.control, INPUT_SIZE, count);
    Atomics.store(this.control, INPUT, INPUT_READY);
    Atomics.notify(this.control, INPUT);
  }

  /** A line typed into the console, without its line end (none when the input was given whole). */
  answer(line) {
    this.input.push(new TextEncoder().encode(line + '\n'));
    this.asked = false;
    this.turn();
  }

  /** Ends input, pauses and output at once; a run that does none of them within a moment is ended. */
  stop() {
    if (this.done) {
      return;
    }
    Atomics.store(this.control, STOP, 1);
    for (const word of [STOP, READ, INPUT]) {
      Atomics.notify(this.control, word);
    }
    this.grace ??= setTimeout(() => this.finish('stopped'), STOP_GRACE_MS);
  }

  finish(status) {
    if (this.done) {
      return;
    }
    this.turn(Infinity); // all that was written before the end
    this.done = true;
    clearInterval(this.timer);
    clearTimeout(this.grace);
    this.worker.terminate();
    const tail = this.decoder.decode();
    if (tail) {
      this.console.output(tail);
    }
    this.console.ended(Atomics.load(this.control, STOP) !== 0 && status === 'finished' ? 'stopped' : status);
  }
}
