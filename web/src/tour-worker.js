// Runs one tour check on a worker of its own, so that a script that never ends can be ended.
/* global createMarlun */
import { runForCheck } from './tour-run.js';

importScripts('marlun.js');

self.onmessage = async ({ data }) => {
  const { wasm, source, input } = data;
  try {
    const result = await runForCheck(createMarlun, source, input, {
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
    });
    self.postMessage(result);
  } catch (error) {
    self.postMessage({ output: '', status: String(error?.message ?? error) });
  }
};
