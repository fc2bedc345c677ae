// The playground in Debian's chromium: open a picture, run operations, compare the PNG the
// page gives with the command-line tool's output byte for byte; errors appear on the page.
// Usage: node browser_test.mjs WEB_DIR TOOL WORK_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve } from './browser.mjs';

const [webDir, tool, work] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
// Debian's python3, which has PIL (another python3 may come first on the PATH).
const python = process.env.PYTHON || '/usr/bin/python3';
fs.mkdirSync(work, { recursive: true });
const input = path.join(work, 'input.png');
execFileSync(python, [path.join(here, 'pictures.py'), 'make', input, '203', '157']);

// Each case: the operation, its options as the page's controls take them, and the same
// options for the tool.
const cases = [
  { name: 'blur', options: { radius: '5' }, tool: ['--radius', '5'] },
  { name: 'pixelate', options: {}, tool: [] },
  { name: 'pixelate', options: { size: '12', 'range-type': 'ellipse' }, tool: ['--size', '12', '--range-type', 'ellipse'] },
  { name: 'rotate-custom', options: { angle: '30' }, tool: ['--angle', '30'] },
  { name: 'invert', options: {}, tool: [] },
  // Its row loop shares Blur's column sums and SIMD128 lanes.
  { name: 'sharpen', options: { radius: '3', percent: '80' }, tool: ['--radius', '3', '--percent', '80'] },
];
// The rest of the page's operations once each, so that the module's map of what each
// command calls cannot drift from the tool's commands unnoticed.
const more = [
  ['rough-blur', { size: '6', radius: '2', 'range-type': 'rhomb' }],
  ['fill', { pixel: '10203040', channels: 'rg' }],
  ['increase', { increment: 'b=10,r=-20', channels: 'bgr', 'ignore-borders': 'b' }],
  ['contrast', { increment: '60' }],
  ['saturation', { factor: '50' }],
  ['solorize', { factor: '100', channels: 'rgb' }],
  ['posterize', { factor: '40' }],
  ['noise', { factor: '20', seed: '7' }],
  ['change', { channel: 'r', min: '0', max: '128', pixel: 'FF0000FF' }],
  ['change-range', { max: 'b=128,g=200', pixel: '00FF00FF', 'change-types': 'r=not-equal' }],
  ['rotate', {}], ['rotate-left', {}], ['rotate-right', {}], ['mirror', {}], ['rotate-and-mirror', {}],
  ['rotate-custom', { angle: '-100', background: 'FF00FF80' }],
];
for (const [name, options] of more) {
  cases.push({ name, options, tool: Object.entries(options).flatMap(([k, v]) => [`--${k}`, v]) });
}

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}${detail ? ` (${detail})` : ''}`);
  if (!ok) failures++;
}

const server = await serve(webDir);
const browser = await launch(work);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 820 });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForSelector('#operation:not([disabled])');
  const offered = await page.$$eval('#operation option', (os) => os.map((o) => o.value));
  const help = execFileSync(tool, ['--help'], { encoding: 'utf8' });
  check(offered.length > 10 && offered.every((n) => help.includes(`  ${n} `)),
    'the page offers operations of the tool\'s --help', offered.join(' '));

  const untried = offered.filter((n) => !cases.some((c) => c.name === n));
  check(untried.length === 0, 'every operation the page offers is compared with the tool', untried.join(' '));

  await (await page.$('#file')).uploadFile(input);
  await page.waitForFunction(() => document.body.dataset.state === 'idle' && /203 x 157/.test(document.getElementById('status').textContent));

  async function run(name, options) {
    await page.select('#operation', name);
    for (const [key, value] of Object.entries(options)) {
      const tag = await page.$eval(`#opt-${key}`, (el) => el.tagName);
      if (tag === 'SELECT') {
        await page.select(`#opt-${key}`, value);
      } else if (tag === 'SPAN') { // channel boxes
        await page.$$eval(`#opt-${key} input`, (boxes, v) => { for (const b of boxes) b.checked = v.includes(b.value); }, value);
      } else {
        await page.$eval(`#opt-${key}`, (el, v) => { el.value = v; }, value);
      }
    }
    await page.evaluate(() => { document.body.dataset.state = 'waiting'; });
    await page.click('#run');
    await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), { timeout: 60000 });
    return page.evaluate(() => ({ state: document.body.dataset.state, error: document.getElementById('error').textContent }));
  }

  for (const [i, c] of cases.entries()) {
    const what = `${c.name} ${c.tool.join(' ')}`.trim();
    const r = await run(c.name, c.options);
    if (r.state !== 'done') {
      check(false, what, r.error);
      continue;
    }
    const fromPage = path.join(work, `page-${i}-${c.name}.png`);
    fs.writeFileSync(fromPage, Buffer.from(await page.evaluate(() => window.playground.resultPngBase64()), 'base64'));
    const fromTool = path.join(work, `tool-${i}-${c.name}.png`);
    execFileSync(tool, [c.name, ...c.tool, '--output-alpha', 'keep', input, fromTool]);
    let detail = '';
    try {
      execFileSync(python, [path.join(here, 'pictures.py'), 'same', fromPage, fromTool], { encoding: 'utf8' });
    } catch (e) {
      detail = e.stdout.trim() || String(e);
    }
    check(detail === '', `${what}: the page's PNG equals the tool's output`, detail);
  }

  // Errors are messages on the page, and the page goes on working after them.
  const errors = [
    { name: 'blur', options: { radius: '9' }, expect: /--radius.*9.*out of range 1\.\.5/ },
    { name: 'invert', options: { 'max-pixels': '1000' }, expect: /203 x 157.*more than --max-pixels 1000/ },
  ];
  for (const e of errors) {
    const r = await run(e.name, e.options);
    check(r.state === 'error' && e.expect.test(r.error), `${e.name} ${JSON.stringify(e.options)} shows an error`, r.error);
  }
  const again = await run('blur', { radius: '3' });
  check(again.state === 'done', 'the page works after an error', again.error);
  await page.evaluate(() => { const s = document.getElementById('split'); s.value = 50; s.dispatchEvent(new Event('input')); });
  await page.screenshot({ path: path.join(work, 'playground.png') });
  check(pageErrors.length === 0, 'no uncaught errors on the page', pageErrors.join('; '));
} finally {
  await browser.close();
  server.close();
}
console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
