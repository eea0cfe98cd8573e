// Gathers the page in a folder beside the module: the bundles of src/ (esbuild), the static
// files of site/, the bundled examples and the checker's pages (explain.json).
//   node build.mjs OUT_DIR   (OUT_DIR already holds marlun.js and marlun.wasm)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { writeTour } from './tour/lessons.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, 'dist'));
fs.mkdirSync(out, { recursive: true });

const common = { bundle: true, minify: true, format: 'iife', target: 'chrome100', logLevel: 'warning', legalComments: 'none' };
await esbuild.build({ ...common, entryPoints: [path.join(here, 'src/main.js')], outfile: path.join(out, 'playground.js') });
await esbuild.build({ ...common, entryPoints: [path.join(here, 'src/worker.js')], outfile: path.join(out, 'worker.js') });
// The tour: its view, the worker that checks exercises, and the lessons of docs/tour.
await esbuild.build({ ...common, entryPoints: [path.join(here, 'src/tour.js')], outfile: path.join(out, 'tour.js') });
await esbuild.build({ ...common, entryPoints: [path.join(here, 'src/tour-worker.js')], outfile: path.join(out, 'tour-worker.js') });
writeTour(path.join(here, '..', 'docs', 'tour'), out);

for (const name of fs.readdirSync(path.join(here, 'site'))) {
  fs.copyFileSync(path.join(here, 'site', name), path.join(out, name));
}

const examplesDir = path.join(here, '..', 'examples');
const examples = fs
  .readdirSync(examplesDir)
  .filter((name) => name.endsWith('.mrl'))
  .sort()
  .map((name) => ({ name: name.replace(/\.mrl$/, ''), text: fs.readFileSync(path.join(examplesDir, name), 'utf8') }));
// The tour first: it is where a newcomer starts.
examples.sort((a, b) => (b.name === 'tour') - (a.name === 'tour'));
fs.writeFileSync(path.join(out, 'examples.json'), JSON.stringify(examples));

// What marlun-check --explain prints for each code, shown when a finding is hovered.
const docsDir = path.join(here, '..', 'check', 'docs');
const pages = {};
for (const name of fs.readdirSync(docsDir).filter((n) => n.endsWith('.md')).sort()) {
  pages[name.replace(/\.md$/, '')] = fs.readFileSync(path.join(docsDir, name), 'utf8');
}
fs.writeFileSync(path.join(out, 'explain.json'), JSON.stringify(pages));
