// The playground's static server: the files of one folder, with the headers that isolate the
// page from other origins (its runs need shared memory). Used by web/serve and by the tests.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/** A server of the files under root (not yet listening); plain leaves the isolation headers out. */
export function createServer(root, { plain = false } = {}) {
  root = path.resolve(root);
  return http.createServer((request, response) => {
    let file = null;
    try {
      const pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
      file = path.join(root, path.normalize(pathname));
    } catch {
      file = null; // a malformed address
    }
    if (file && file !== root && !file.startsWith(root + path.sep)) {
      file = null; // outside the folder
    }
    if (file && fs.existsSync(file) && fs.statSync(file).isDirectory()) {
      file = path.join(file, 'index.html');
    }
    const headers = { 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' };
    if (!plain) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, headers).end();
      return;
    }
    if (!file) {
      response.writeHead(404, headers).end('not found');
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, headers).end('not found');
        return;
      }
      headers['Content-Type'] = types[path.extname(file)] ?? 'application/octet-stream';
      response.writeHead(200, headers).end(request.method === 'HEAD' ? undefined : data);
    });
  });
}
