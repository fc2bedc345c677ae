// The page's worker: loads the WebAssembly module and runs one operation at a time, so the
// page stays responsive while it works.
/* global createEffects */
importScripts('effects-web.js');

const ready = createEffects();

function fail(id, message) {
  postMessage({ type: 'error', id, message });
}

onmessage = async ({ data }) => {
  let M;
  try {
    M = await ready;
  } catch (e) {
    fail(data.id, `the WebAssembly module did not load: ${e && e.message ? e.message : e}`);
    return;
  }
  if (data.type === 'table') {
    postMessage({ type: 'table', table: JSON.parse(M.table()) });
    return;
  }
  const { id, name, args, width, height } = data;
  const pixels = new Uint8Array(data.pixels);
  const address = M._malloc(pixels.length);
  if (!address) {
    fail(id, `${name}: out of memory for a ${width} x ${height} picture`);
    return;
  }
  const words = new M.Strings();
  try {
    M.HEAPU8.set(pixels, address);
    for (const a of args) words.push_back(a);
    const r = M.run(name, words, width, height, address);
    if (r.error !== undefined) {
      fail(id, r.error);
      return;
    }
    const out = r.pixels.slice();
    postMessage({ type: 'result', id, width: r.width, height: r.height, pixels: out.buffer,
                  milliseconds: r.milliseconds }, [out.buffer]);
  } catch (e) {
    fail(id, `${name}: ${e && e.message ? e.message : e}`);
  } finally {
    words.delete();
    M._free(address);
  }
};
