// The shared memory between the page and a run's worker: a ring of output bytes, one slot of
// input and a few control words, all read and written with Atomics.

/** Indexes of the control words (Int32). */
export const STOP = 0; // 1 once the page stops the run
export const WRITTEN = 1; // output bytes written into the ring, in all (wraps around)
export const READ = 2; // output bytes the page has taken out, in all
export const INPUT = 3; // INPUT_IDLE, INPUT_WANTED (the worker waits) or INPUT_READY (the page filled it)
export const INPUT_SIZE = 4; // bytes in the input slot

export const INPUT_IDLE = 0;
export const INPUT_WANTED = 1;
export const INPUT_READY = 2;

/** A power of two, so that the counters index it across their wrap. */
export const RING_BYTES = 1 << 16;
export const SLOT_BYTES = 1 << 16;

export function createChannel() {
  return {
    control: new SharedArrayBuffer(8 * 4),
    ring: new SharedArrayBuffer(RING_BYTES),
    slot: new SharedArrayBuffer(SLOT_BYTES),
  };
}
