// What the browser tests share: the page served from the build folder, and Debian's Chromium
// driven headless (never a downloaded browser).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from '../server.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const site = process.env.MARLUN_SITE ?? path.join(here, '..', '..', 'build-web', 'web', 'site');
export const artefacts = process.env.MARLUN_ARTEFACTS ?? path.join(site, '..', 'artefacts');
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

/** Why the browser tests cannot run here, or null. */
export function missing() {
  if (!fs.existsSync(path.join(site, 'playground.js'))) {
    return `no page built in ${site}`;
  }
  if (!fs.existsSync(chromiumPath)) {
    return `no Chromium at ${chromiumPath} (Debian: chromium)`;
  }
  return null;
}

export async function serve(options) {
  const server = createServer(site, options);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://localhost:${server.address().port}/` };
}

export async function launch() {
  const { chromium } = await import('playwright-core');
  // As root, Chromium's sandbox cannot start.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: chromiumPath, args });
}

export async function screenshot(page, name) {
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, `${name}.png`) });
}

/** A fresh page on the playground, once it is ready; errors on the page fail the test. */
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

export const status = (page) => page.textContent('#status');

export async function waitForStatus(page, text, timeout = 15000) {
  await page.waitForFunction((t) => document.getElementById('status').textContent.startsWith(t), text, { timeout });
}

export async function runScript(page, script) {
  await page.evaluate((s) => playground.setScript(s), script);
  await page.click('#run');
}
