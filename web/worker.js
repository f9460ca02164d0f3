// The painter's worker: runs the compiled core (huespiral.js and
// huespiral.wasm) so that the page stays responsive while it paints. The
// page stops a run by ending this worker. Messages come one at a time; each
// answer names the job it belongs to.
'use strict';
importScripts('huespiral.js');

const loaded = createHuespiral();
let core = null;

// Pixels handed over per message: a band of whole rows of at most this many
// pixels, so that no more than a band is copied at a time.
const BandPixels = 1 << 20;
// Pixels of one live view at the most: a larger picture is shown a few
// bands at a time, in turn, so that a view costs the same at every size.
const ViewPixels = 1 << 22;
// How often the page is shown the canvas while painting, at the least.
const ViewInterval = 40; // milliseconds

function withText(text, use) {
  const length = core.lengthBytesUTF8(text) + 1;
  const pointer = core._malloc(length);
  core.stringToUTF8(text, pointer, length);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

function withBytes(bytes, use) {
  const pointer = core._malloc(Math.max(1, bytes.length));
  core.HEAPU8.set(bytes, pointer);
  try {
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

// The bands of a picture: whole rows, at most BandPixels pixels each but for
// a single row longer than that.
function bandRows(width, height) { return Math.max(1, Math.min(height, Math.floor(BandPixels / width))); }

// Calls show(firstRow, rowCount, pixels) for bands `from` to `to` - 1 of
// frame `frame` (-1: the canvas as it is), top row first; false when that
// frame is not held. The pixels are a view of the module's memory, valid
// until the next call into it.
function eachBand(frame, width, height, show, from = 0, to = Infinity) {
  const rows = bandRows(width, height);
  const pointer = core._malloc(rows * width * 4);
  try {
    for (let band = from, first = from * rows; band < to && first < height; ++band, first += rows) {
      const count = Math.min(rows, height - first);
      if (!core._hs_view(frame, first, count, pointer)) return false;
      // HEAPU8 is read afresh: memory may have grown since the last call.
      show(first, count, new Uint8ClampedArray(core.HEAPU8.buffer, pointer, count * width * 4));
    }
    return true;
  } finally {
    core._free(pointer);
  }
}

// Band buffers the page has drawn and handed back, used again so that a
// large picture's live view makes no garbage; and how many are still out.
const spareBands = [];
let bandsOut = 0;

function postBands(job, frame, width, height, from, to) {
  eachBand(frame, width, height, (first, count, pixels) => {
    const spare = spareBands.pop();
    const band = spare && spare.byteLength === pixels.length ? new Uint8ClampedArray(spare) : pixels.slice();
    band.set(pixels);
    ++bandsOut;
    postMessage({type: 'rows', job, first, count, width, pixels: band}, [band.buffer]);
  }, from, to);
}

// Lets the messages that have arrived be handled (the page's spare bands)
// without the clamped delay of a timer.
const turn = new MessageChannel();
function yieldToMessages() {
  return new Promise((resolve) => {
    turn.port1.onmessage = () => resolve();
    turn.port2.postMessage(0);
  });
}

async function paint({job, seed, width, height, frames}) {
  const start = performance.now();
  core._hs_start(seed >>> 0, width, height, frames);
  const total = width * height;
  let steps = 16384;
  let lastView = performance.now();
  let viewCost = 0;
  bandsOut = 0;
  const bands = Math.ceil(height / bandRows(width, height));
  const bandsPerView = Math.max(1, Math.floor(ViewPixels / (bandRows(width, height) * width)));
  let nextBand = 0;
  for (;;) {
    const sliceStart = performance.now();
    const done = core._hs_paint(steps);
    const now = performance.now();
    // Slices of about a hundredth of a second: short enough for smooth
    // updates, long enough that their overhead is lost in the steps.
    steps = Math.max(1024, Math.min(1 << 22, Math.round(steps * 10 / Math.max(0.5, now - sliceStart))));
    const painted = core._hs_painted();
    // At most a tenth of the time goes to the views, and a view waits until
    // the page has drawn the one before, so that no more than one is held.
    if (done || now - lastView >= Math.max(ViewInterval, 10 * viewCost)) {
      const viewStart = performance.now();
      if (!done && bandsOut === 0) {
        postBands(job, -1, width, height, nextBand, nextBand + bandsPerView);
        nextBand = nextBand + bandsPerView >= bands ? 0 : nextBand + bandsPerView;
      }
      postMessage({type: 'progress', job, painted, total, elapsed: now - start});
      await yieldToMessages();
      viewCost = performance.now() - viewStart;
      lastView = performance.now();
    }
    if (done) break;
  }
  const elapsed = performance.now() - start;
  const framesTaken = core._hs_frames_taken();
  // The finished picture whole, a view's worth at a time, each once the
  // page has drawn the one before.
  for (let band = 0; band < bands; band += bandsPerView) {
    while (bandsOut > 0) await yieldToMessages();
    postBands(job, framesTaken - 1, width, height, band, band + bandsPerView);
  }
  // The band buffers are let go: the next run's views make their own.
  spareBands.length = 0;
  // The module's memory never shrinks: its size is the run's peak.
  postMessage({type: 'done', job, painted: total, total, elapsed, framesTaken, memory: core.HEAPU8.length});
}

// Makes frame `frame` of the run available, painting it again where needed.
function ensureFrame({seed, width, height, frames, frame}) {
  // No rows asked for: only whether the frame is there.
  if (core._hs_view(frame, 0, 0, 0)) return;
  core._hs_paint_frame(seed >>> 0, width, height, frames, frame);
}

async function file(message) {
  const {job, width, height, frame, format} = message;
  ensureFrame(message);
  if (format === 'bmp') {
    const pointer = core._hs_bmp(frame);
    const bytes = core.HEAPU8.slice(pointer, pointer + core._hs_file_size());
    core._hs_release_file();
    postMessage({type: 'file', job, blob: new Blob([bytes], {type: 'image/bmp'})});
    return;
  }
  // PNG: the browser's lossless encoder; every pixel opaque, so no colour is
  // changed on the way.
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d');
  eachBand(frame, width, height, (first, count, pixels) => {
    context.putImageData(new ImageData(pixels, width, count), 0, first);
  });
  const blob = await canvas.convertToBlob({type: 'image/png'});
  postMessage({type: 'file', job, blob});
}

function origin({job, name, bmp, rgba, width, height}) {
  const line = withText(name, (namePointer) => {
    if (bmp) return withBytes(new Uint8Array(bmp), (p) => core.UTF8ToString(core._hs_origin_bmp(p, bmp.byteLength, namePointer)));
    return withBytes(new Uint8Array(rgba), (p) => core.UTF8ToString(core._hs_origin_rgba(p, width, height, namePointer)));
  });
  const seed = core._hs_origin_seed();
  postMessage({type: 'origin', job, line, seed: seed < 0 ? null : seed,
               width: core._hs_origin_width(), height: core._hs_origin_height()});
}

function check({job, seed, size, frames}) {
  const problem = withText(seed, (s) => withText(size, (z) => withText(frames, (f) => core.UTF8ToString(core._hs_check(s, z, f)))));
  postMessage({type: 'checked', job, problem});
}

// A finished picture, whole, for the gallery.
function picture({job, seed, width, height}) {
  core._hs_start(seed >>> 0, width, height, 1);
  core._hs_paint(width * height);
  const pixels = new Uint8ClampedArray(width * height * 4);
  eachBand(0, width, height, (first, count, band) => pixels.set(band, first * width * 4));
  postMessage({type: 'picture', job, seed, width, height, pixels}, [pixels.buffer]);
}

const handlers = {paint, file, origin, check, picture};
let queue = Promise.resolve();
onmessage = (event) => {
  const message = event.data;
  if (message.type === 'spare') {
    spareBands.push(message.buffer);
    bandsOut = Math.max(0, bandsOut - 1);
    return;
  }
  queue = queue.then(async () => {
    core = core || await loaded;
    try {
      await handlers[message.type](message);
    } catch (error) {
      // Out of memory ends the module's run: the page is told, and starts
      // another worker for what comes next.
      postMessage({type: 'failed', job: message.job, reason: String(error && error.message || error)});
    }
  });
};
