// One run of a script: a fresh module on a worker of its own, blocking on the shared memory
// for output room, input and pauses, so that the interpreter runs as on a console.
/* global createMarlun */
import { Engine } from './engine.js';
import {
  INPUT, INPUT_IDLE, INPUT_READY, INPUT_SIZE, INPUT_WANTED, READ, RING_BYTES, STOP, WRITTEN,
} from './channel.js';

importScripts('marlun.js');

self.onmessage = async ({ data }) => {
  const { wasm, channel, source, terminal } = data;
  const control = new Int32Array(channel.control);
  const ring = new Uint8Array(channel.ring);
  const slot = new Uint8Array(channel.slot);
  const stopped = () => Atomics.load(control, STOP) !== 0;
  let pending = new Uint8Array(0); // input the page sent that the run has not read yet
  let inputEnded = false; // the page sent the end of input: every later read finds it

  // Copies bytes into the ring, waiting while it is full; false once the run is stopped.
  function hostWrite(bytes) {
    for (let done = 0; done < bytes.length; ) {
      if (stopped()) {
        return false;
      }
      const written = Atomics.load(control, WRITTEN);
      const read = Atomics.load(control, READ);
      const room = RING_BYTES - ((written - read) | 0);
      if (room === 0) {
        Atomics.wait(control, READ, read, 100);
        continue;
      }
      const start = written & (RING_BYTES - 1);
      const count = Math.min(room, bytes.length - done, RING_BYTES - start);
      ring.set(bytes.subarray(done, done + count), start);
      done += count;
      Atomics.store(control, WRITTEN, (written + count) | 0);
    }
    return true;
  }

  function hostRead(buffer) {
    while (pending.length === 0) {
      if (stopped()) {
        return -1;
      }
      if (inputEnded) {
        return 0;
      }
      if (Atomics.load(control, INPUT) === INPUT_READY) {
        pending = slot.slice(0, Atomics.load(control, INPUT_SIZE));
        inputEnded = pending.length === 0;
        Atomics.store(control, INPUT, INPUT_IDLE);
        continue;
      }
      Atomics.store(control, INPUT, INPUT_WANTED);
      Atomics.wait(control, INPUT, INPUT_WANTED, 1000);
    }
    const count = Math.min(buffer.length, pending.length);
    buffer.set(pending.subarray(0, count));
    pending = pending.subarray(count);
    return count;
  }

  function hostSleep(milliseconds) {
    Atomics.wait(control, STOP, 0, milliseconds);
    return !stopped();
  }

  let status;
  try {
    const module = await createMarlun({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      hostWrite,
      hostRead,
      hostSleep,
    });
    status = new Engine(module).run(source, { terminal });
  } catch (error) {
    status = String(error && error.message ? error.message : error);
  }
  self.postMessage({ status });
};
