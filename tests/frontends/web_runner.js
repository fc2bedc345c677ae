// Runs cases through the page's WebAssembly module under node, as the page's worker does:
// node web_runner.js WEB_DIR CASES.json RESULTS.json
// CASES.json: {width, height, rgba: base64 pixels, cases: [{id, name, words}]}.
// RESULTS.json: [{id, error} | {id, width, height, rgba}] in the order of the cases.
'use strict';
const fs = require('fs');
const path = require('path');

async function main() {
  const [web, casesPath, resultsPath] = process.argv.slice(2);
  const createEffects = require(path.resolve(web, 'effects-web.js'));
  // The module's own loader would fetch the .wasm; node 20's fetch takes no file paths.
  const M = await createEffects({ wasmBinary: fs.readFileSync(path.resolve(web, 'effects-web.wasm')) });
  const input = JSON.parse(fs.readFileSync(casesPath, 'utf8'));
  const pixels = Buffer.from(input.rgba, 'base64');
  const results = [];
  for (const c of input.cases) {
    const address = M._malloc(pixels.length);
    const words = new M.Strings();
    try {
      M.HEAPU8.set(pixels, address);
      for (const w of c.words) words.push_back(w);
      const r = M.run(c.name, words, input.width, input.height, address);
      if (r.error !== undefined) {
        results.push({ id: c.id, error: r.error });
      } else {
        results.push({ id: c.id, width: r.width, height: r.height,
                       rgba: Buffer.from(r.pixels).toString('base64') });
      }
    } finally {
      words.delete();
      M._free(address);
    }
  }
  fs.writeFileSync(resultsPath, JSON.stringify(results));
}

main().catch((e) => { console.error(e && e.stack ? e.stack : e); process.exit(1); });
