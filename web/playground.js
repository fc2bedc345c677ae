// The page: a picture in, one of the tool's operations with its options, the result beside
// the original, PNG out. The operations and their option controls come from the module's
// table, which is the command-line tool's own.
import { encodePng } from './png.js';

const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');
let table = [];
let source = null; // { width, height, pixels: Uint8ClampedArray (RGBA) }
let result = null;
let nextId = 1;
const pending = new Map();

function setState(state, text) {
  document.body.dataset.state = state;
  $('status').textContent = text || '';
  $('status').classList.toggle('busy', state === 'busy');
}

function showError(message) {
  $('error').textContent = message;
  $('error').hidden = false;
  setState('error', '');
}

function clearError() {
  $('error').hidden = true;
  $('error').textContent = '';
}

worker.onmessage = ({ data }) => {
  if (data.type === 'table') {
    table = data.table;
    fillOperations();
    return;
  }
  const done = pending.get(data.id);
  if (done) {
    pending.delete(data.id);
    done(data);
  } else if (data.type === 'error') {
    showError(data.message);
  }
};
worker.onerror = (e) => {
  e.preventDefault();
  for (const [id, done] of pending) done({ type: 'error', id, message: `the worker failed: ${e.message}` });
  pending.clear();
  showError(`the worker failed: ${e.message}`);
};
worker.postMessage({ type: 'table' });

function call(message, transfer) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    worker.postMessage({ ...message, id }, transfer);
  });
}

// ---- operations and their options, from the tool's table

function fillOperations() {
  const select = $('operation');
  select.textContent = '';
  for (const c of table) {
    const o = document.createElement('option');
    o.value = c.name;
    o.textContent = c.name;
    select.append(o);
  }
  select.disabled = false;
  select.value = 'blur';
  fillOptions();
  updateButtons();
  setState('idle', source ? '' : 'Open a picture to begin.');
}

function hint(o) {
  const notes = [];
  if (['int', 'real', 'size', 'per-channel-int'].includes(o.type)) notes.push(`range ${o.min}..${o.max}`);
  if (o.choices.length) notes.push(`one of ${o.choices.join(', ')}`);
  if (o.required) notes.push('required');
  else if (o.type === 'flag') notes.push(o.default === '1' ? 'default: on' : 'default: off');
  else if (o.default !== '') notes.push(`default: ${o.default}`);
  return `${o.help}${notes.length ? ` [${notes.join('; ')}]` : ''}`;
}

function control(o) {
  const id = `opt-${o.name}`;
  const box = document.createElement('div');
  box.className = 'option';
  box.dataset.name = o.name;
  box.dataset.type = o.type;
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = `--${o.name}`;
  let input;
  if (o.type === 'flag') {
    input = document.createElement('input');
    input.type = 'checkbox';
    input.checked = o.default === '1';
    box.append(input, ' ', label);
  } else if (o.type === 'choice') {
    input = document.createElement('select');
    for (const c of o.choices) input.append(new Option(c, c, c === o.default, c === o.default));
    box.append(label, input);
  } else if (o.type === 'channels') {
    // One box per channel; the value is the letters of the ticked ones ("none" for none).
    input = document.createElement('span');
    input.className = 'channels';
    const given = o.default === 'none' ? '' : o.default;
    for (const letter of 'bgra') {
      const l = document.createElement('label');
      const c = document.createElement('input');
      c.type = 'checkbox';
      c.value = letter;
      c.checked = given.includes(letter);
      l.append(c, ` ${letter}`);
      input.append(l);
    }
    box.append(label, document.createElement('br'), input);
  } else {
    input = document.createElement('input');
    if (o.type === 'int' || o.type === 'real') {
      input.type = 'number';
      input.min = o.min;
      input.max = o.max;
      input.step = o.type === 'int' ? '1' : 'any';
    } else {
      input.type = 'text';
    }
    input.value = o.default;
    input.placeholder = o.metavar;
    box.append(label, input);
  }
  input.id = id;
  const h = document.createElement('span');
  h.className = 'hint';
  h.textContent = hint(o);
  box.append(h);
  return box;
}

function currentCommand() {
  return table.find((c) => c.name === $('operation').value);
}

function fillOptions() {
  const c = currentCommand();
  $('summary').textContent = c ? c.summary : '';
  $('options').replaceChildren(...(c ? c.options.map(control) : []));
}

// The command-line words for the chosen options, as `effects NAME ...` would get them.
function words() {
  const args = [];
  for (const o of currentCommand().options) {
    const input = $(`opt-${o.name}`);
    if (o.type === 'flag') {
      if (input.checked) args.push(`--${o.name}`);
      else if (o.negatable) args.push(`--no-${o.name}`);
    } else if (o.type === 'channels') {
      const letters = [...input.querySelectorAll('input:checked')].map((c) => c.value).join('');
      args.push(`--${o.name}=${letters || 'none'}`);
    } else if (input.value !== '') {
      args.push(`--${o.name}=${input.value}`);
    }
  }
  return args;
}

// The words of the options left at their defaults, to leave them out of the status line.
function defaultWords() {
  return currentCommand().options.map((o) => (o.type === 'flag'
    ? (o.default === '1' ? `--${o.name}` : `--no-${o.name}`)
    : `--${o.name}=${o.default}`));
}

// ---- pictures in and out

function draw(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  const data = new ImageData(new Uint8ClampedArray(picture.pixels), picture.width, picture.height);
  canvas.getContext('2d').putImageData(data, 0, 0);
  layout();
}

function layout() {
  const shown = [source, result].filter(Boolean);
  if (!shown.length) return;
  const w = Math.max(...shown.map((p) => p.width));
  const h = Math.max(...shown.map((p) => p.height));
  // Small pictures are shown larger, pixel for pixel (canvas CSS keeps them sharp).
  const scale = Math.min(4, $('view').clientWidth / w, (window.innerHeight * 0.75) / h);
  $('stage').style.width = `${Math.round(w * scale)}px`;
  $('stage').style.height = `${Math.round(h * scale)}px`;
  $('split').style.width = $('stage').style.width;
  document.querySelector('.legend').style.width = $('stage').style.width;
  for (const id of ['before', 'after']) {
    const c = $(id);
    c.style.width = `${c.width * scale}px`;
    c.style.height = `${c.height * scale}px`;
  }
}
window.addEventListener('resize', layout);

async function open(file) {
  clearError();
  if (!file) return;
  setState('busy', `Decoding ${file.name}…`);
  try {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const image = context.getImageData(0, 0, bitmap.width, bitmap.height);
    bitmap.close();
    source = { name: file.name, width: image.width, height: image.height, pixels: image.data };
    result = null;
    $('after').width = $('after').height = 0;
    draw($('before'), source);
    setState('idle', `${file.name}: ${source.width} x ${source.height}`);
  } catch (e) {
    source = null;
    showError(`${file.name}: the browser could not decode this picture (${e.message || e})`);
  }
  updateButtons();
}

async function apply() {
  if (!source || !currentCommand()) return;
  clearError();
  const name = currentCommand().name;
  const args = words();
  setState('busy', `Running ${name}…`);
  $('run').disabled = true;
  const pixels = source.pixels.slice().buffer; // the worker changes its copy
  const started = performance.now();
  const r = await call({ type: 'run', name, args, width: source.width, height: source.height, pixels }, [pixels]);
  updateButtons();
  if (r.type === 'error') {
    showError(r.message);
    return;
  }
  result = { width: r.width, height: r.height, pixels: new Uint8ClampedArray(r.pixels), name };
  window.playground.milliseconds = r.milliseconds;
  draw($('after'), result);
  const total = performance.now() - started;
  const given = args.filter((a) => !defaultWords().includes(a));
  setState('done', `${name} ${given.join(' ')}: ${r.width} x ${r.height}, ` +
    `${r.milliseconds.toFixed(1)} ms in the library, ${total.toFixed(0)} ms in all`);
  updateButtons();
}

async function resultPng() {
  return encodePng(result.width, result.height, new Uint8Array(result.pixels.buffer));
}

async function download() {
  if (!result) return;
  const url = URL.createObjectURL(await resultPng());
  const a = document.createElement('a');
  a.href = url;
  a.download = `${(source.name || 'picture').replace(/\.[^.]*$/, '')}-${result.name}.png`;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function updateButtons() {
  $('run').disabled = !source || !table.length;
  $('download').disabled = !result;
}

// ---- wiring

$('file').addEventListener('change', (e) => open(e.target.files[0]));
$('operation').addEventListener('change', () => { fillOptions(); clearError(); });
$('run').addEventListener('click', apply);
$('download').addEventListener('click', download);
$('split').addEventListener('input', (e) => {
  $('after-layer').style.clipPath = `inset(0 0 0 ${e.target.value}%)`;
  $('split-line').style.left = `${e.target.value}%`;
});
const drop = $('drop');
for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
}
for (const type of ['dragleave', 'drop']) drop.addEventListener(type, () => drop.classList.remove('over'));
// A picture dropped anywhere on the page is opened, instead of the browser leaving the page.
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => { e.preventDefault(); open(e.dataTransfer.files[0]); });
window.addEventListener('unhandledrejection', (e) => showError(String(e.reason && e.reason.message || e.reason)));

// For the browser test and benchmark: the PNG that Download gives, as base64, and the
// library's time for the last operation.
window.playground = {
  milliseconds: 0,
  async resultPngBase64() {
    const bytes = new Uint8Array(await (await resultPng()).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  },
};
