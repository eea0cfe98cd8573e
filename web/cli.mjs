// Runs a script through the WebAssembly build as the native command line runs it, on this
// process's standard streams: the tests compare the two byte for byte.
//   node --no-experimental-fetch cli.mjs MODULE.js SCRIPT
// (the build folder has a launcher, marlun-node.mjs, that names the module).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { Engine } from './src/engine.js';

function writeAll(fd, bytes) {
  for (let done = 0; done < bytes.length; ) {
    try {
      done += fs.writeSync(fd, bytes, done, bytes.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') {
        throw error;
      }
    }
  }
}

function readSome(buffer) {
  for (;;) {
    try {
      return fs.readSync(0, buffer, 0, buffer.length, null);
    } catch (error) {
      if (error.code === 'EOF') {
        return 0;
      }
      if (error.code !== 'EAGAIN') {
        throw error;
      }
    }
  }
}

export async function main(modulePath, args) {
  const write = (text) => writeAll(1, Buffer.from(text));
  const waitForEnter = () => readSome(Buffer.alloc(1));
  if (args.length < 1) {
    write('Usage: marlun [script.mrl]\nPress Enter to exit...');
    waitForEnter();
    return 1;
  }
  let source;
  try {
    source = fs.readFileSync(args[0]);
  } catch {
    write(`Error: Could not open file ${args[0]}\nPress Enter to exit...`);
    waitForEnter();
    return 1;
  }
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const createMarlun = createRequire(import.meta.url)(modulePath);
  const module = await createMarlun({
    hostWrite: (bytes) => (writeAll(1, bytes), true),
    hostRead: (buffer) => readSome(buffer),
    hostSleep: (milliseconds) => (Atomics.wait(pause, 0, 0, milliseconds), true),
  });
  // Standard output is no terminal here, as in the native tests.
  const status = new Engine(module).run(source, { terminal: false, textLimit: 2 ** 30 });
  if (status === 'out of memory') {
    fs.writeSync(2, 'marlun: out of memory\n');
    return 3;
  }
  if (status !== 'finished') {
    fs.writeSync(2, `marlun: ${status}\n`);
    return 5;
  }
  write('\n--------------------------------\nScript finished. Press Enter to exit...');
  waitForEnter();
  return 0;
}
