// Times the shared benchmarks in the page (Chromium, headless) against a native build, one run
// each, and prints the ratio of their times and its geometric mean.
//   node tools/bench.mjs NATIVE_MARLUN BENCH_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage, serve } from '../tests/browser.js';

const [native, benchDir] = process.argv.slice(2);
if (!native || !benchDir) {
  console.error('usage: node tools/bench.mjs NATIVE_MARLUN BENCH_DIR');
  process.exit(2);
}
const closing = '\n--------------------------------\nScript finished. Press Enter to exit...';
const { server, url } = await serve();
const browser = await launch();
const page = await openPage(browser, url);
let logSum = 0;
let count = 0;
console.log('benchmark   native s   page s   ratio');
for (const name of fs.readdirSync(benchDir).filter((n) => n.endsWith('.mrl')).sort()) {
  const file = path.join(benchDir, name);
  const started = process.hrtime.bigint();
  const run = spawnSync(native, [file], { input: '', maxBuffer: 1 << 26 });
  const nativeSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  const source = fs.readFileSync(file, 'utf8');
  const result = await page.evaluate(async (s) => {
    const start = performance.now();
    const r = await playground.execute(s, { timeout: 600000 });
    return { ...r, seconds: (performance.now() - start) / 1000 };
  }, source);
  const same = run.stdout.toString().replace(closing, '') === result.output;
  const ratio = result.seconds / nativeSeconds;
  logSum += Math.log(ratio);
  count++;
  console.log(
    `${name.padEnd(12)}${nativeSeconds.toFixed(2).padStart(8)} ${result.seconds.toFixed(2).padStart(8)} ` +
      `${ratio.toFixed(2).padStart(7)}${same ? '' : '  OUTPUT DIFFERS'} ${result.status}`,
  );
}
console.log(`geometric mean of the ratios: ${Math.exp(logSum / count).toFixed(2)}`);
await browser.close();
server.close();
