// The operations' time in chromium's WebAssembly on the playground page, as the library
// itself measures it (the call alone, not the copies in and out of the worker).
// Usage: node browser_bench.mjs WEB_DIR PICTURE REPEATS 'name option=value ...'...
import path from 'node:path';
import { launch, serve } from '../../tests/web/browser.mjs';

const [webDir, picture, repeats, ...cases] = process.argv.slice(2);
const server = await serve(webDir);
const browser = await launch(path.dirname(picture));
try {
  const page = await browser.newPage();
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForSelector('#operation:not([disabled])');
  await (await page.$('#file')).uploadFile(picture);
  await page.waitForFunction(() => document.body.dataset.state === 'idle' && /\d+ x \d+/.test(document.getElementById('status').textContent), { timeout: 120000 });
  for (const c of cases) {
    const [name, ...options] = c.split(' ');
    await page.select('#operation', name);
    for (const o of options) {
      const [key, value] = o.split('=');
      await page.$eval(`#opt-${key}`, (el, v) => { el.value = v; }, value);
    }
    const times = [];
    // One run first, untimed: V8 runs a function's first calls in its baseline compiler's
    // code, and the medians of few runs still showed it.
    for (let i = -1; i < Number(repeats); i++) {
      await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
      await page.click('#run');
      await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), { timeout: 300000 });
      const r = await page.evaluate(() => ({ state: document.body.dataset.state, error: document.getElementById('error').textContent, ms: window.playground.milliseconds }));
      if (r.state !== 'done') throw new Error(`${c}: ${r.error}`);
      if (i >= 0) times.push(r.ms);
    }
    times.sort((a, b) => a - b);
    console.log(`${c}\t${times[Math.floor(times.length / 2)].toFixed(2)}`);
  }
} finally {
  await browser.close();
  server.close();
}
