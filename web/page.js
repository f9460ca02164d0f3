// The page: reads the link, asks the painter's worker to check and paint,
// draws what it sends, and handles downloads, dropped pictures and the
// gallery. The painting itself is the compiled core's, in worker.js.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context = canvas.getContext('2d');

// Seeds the page draws itself are those a clock gives huespiral (multiples
// of 8 below 2^31 - 1, not 0), so that the seed found from a picture is the
// very number in its link.
function randomSeed() {
  const words = new Uint32Array(1);
  crypto.getRandomValues(words);
  return 8 * (1 + (words[0] % 268435454));
}

function padded(number, digits) { return String(number).padStart(digits, '0'); }
function thousands(number) { return number.toLocaleString('en-US'); }

// A worker for the painting, which Stop ends, and one for the gallery and
// the seed search, so that neither waits for the other.
let painter = null;
let helper = null;
let job = 0;
const waiting = new Map(); // job -> resolve, for answers awaited once

function startWorker(onMessage) {
  const worker = new Worker('worker.js');
  worker.onmessage = (event) => {
    const message = event.data;
    if (waiting.has(message.job) && message.type !== 'rows' && message.type !== 'progress') {
      const resolve = waiting.get(message.job);
      waiting.delete(message.job);
      resolve(message);
      return;
    }
    onMessage(message, worker);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    failed('the painter could not start: ' + (event.message || 'unknown error'));
  };
  return worker;
}

function ask(worker, message) {
  const id = ++job;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({...message, job: id});
  });
}

function getPainter() { return painter || (painter = startWorker(onPainterMessage)); }
function getHelper() { return helper || (helper = startWorker(() => {})); }

function setState(state) { document.body.dataset.state = state; }
function say(text) { $('status').textContent = text; }
function showProblem(text) {
  $('problem').textContent = text;
  $('problem').hidden = !text;
}
function failed(reason) {
  showProblem('The painter stopped: ' + reason + '. A smaller size may fit in this browser\'s memory.');
  setState('failed');
  $('stop').disabled = true;
  if (painter) painter.terminate();
  painter = null;
}

// The run on screen.
let run = null; // {job, seed, width, height, frames, framesTaken}

function linkOf(seed, size, frames) {
  const query = new URLSearchParams({seed: String(seed), size});
  if (frames !== '10') query.set('frames', frames);
  return '?' + query.toString();
}

function formValues() {
  return {seed: $('seed').value.trim(), size: $('size').value.trim(), frames: $('frames').value.trim()};
}

// Paints what the form holds, after the same checks as huespiral-paint's.
async function paintForm(history) {
  const values = formValues();
  if (values.seed === '') {
    values.seed = String(randomSeed());
    $('seed').value = values.seed;
  }
  const checked = await ask(getHelper(), {type: 'check', ...values});
  if (checked.problem) {
    showProblem(checked.problem);
    say('Nothing painted: the settings are refused.');
    setState('refused');
    return;
  }
  showProblem('');
  const [width, height] = values.size.split('x').map(Number);
  const frames = values.frames === '' ? 10 : Number(values.frames);
  const link = linkOf(values.seed, `${width}x${height}`, String(frames));
  if (history === 'push' && link !== location.search) window.history.pushState(null, '', link);
  else if (link !== location.search) window.history.replaceState(null, '', link);
  startPainting(Number(values.seed), width, height, frames);
}

function startPainting(seed, width, height, frames) {
  if (painter && run && !run.done) { painter.terminate(); painter = null; }
  canvas.width = width;
  canvas.height = height;
  canvas.classList.toggle('small', width < 384 && height < 384);
  canvas.setAttribute('aria-label', `huespiral's picture of seed ${seed}, ${width} x ${height}`);
  context.clearRect(0, 0, width, height);
  run = {job: ++job, seed, width, height, frames, framesTaken: 0, done: false};
  $('progress').value = 0;
  $('painted').textContent = '0';
  $('elapsed').textContent = '0.00 s';
  $('rate').textContent = '–';
  say(`Painting seed ${seed} at ${width} x ${height}…`);
  setState('painting');
  $('stop').disabled = false;
  setDownloads(false);
  getPainter().postMessage({type: 'paint', job: run.job, seed, width, height, frames});
}

function showFigures(message) {
  const seconds = message.elapsed / 1000;
  $('progress').value = message.painted / message.total;
  $('painted').textContent = `${thousands(message.painted)} of ${thousands(message.total)}`;
  $('elapsed').textContent = `${seconds.toFixed(2)} s`;
  if (seconds > 0) $('rate').textContent = `${thousands(Math.round(message.painted / seconds))} pixels/s`;
}

// The painter's bands and the messages after them, drawn and handled in
// order once per frame shown. Each canvas frame the compositor is given
// takes a copy of the whole canvas (64 MB at 4,096 x 4,096), and a frame
// drawn before the one before has been shown takes one more; so a view's
// bands go onto the canvas together, and go back to the worker, which then
// sends the next view, only after the frame that holds them.
const arrived = [];
let drawing = false;

// The next frame's turn, or at once where none is shown (a hidden page).
function nextFrame(then) {
  if (document.hidden) setTimeout(then, 0);
  else requestAnimationFrame(then);
}

function drawArrived() {
  const drawn = [];
  while (arrived.length) {
    const message = arrived.shift();
    if (message.type !== 'rows') {
      handlePainterMessage(message);
      continue;
    }
    if (run && message.job === run.job) {
      context.putImageData(new ImageData(message.pixels, message.width, message.count), 0, message.first);
    }
    drawn.push(message);
  }
  nextFrame(() => {
    // Back to the worker for its next view.
    for (const {worker, pixels} of drawn) {
      if (worker === painter) worker.postMessage({type: 'spare', buffer: pixels.buffer}, [pixels.buffer]);
    }
    drawing = arrived.length > 0;
    if (drawing) nextFrame(drawArrived);
  });
}

function onPainterMessage(message, worker) {
  arrived.push({...message, worker});
  if (!drawing) {
    drawing = true;
    nextFrame(drawArrived);
  }
}

function handlePainterMessage(message) {
  const current = run && message.job === run.job;
  if (!current) {
    return;
  } else if (message.type === 'progress') {
    showFigures(message);
  } else if (message.type === 'done') {
    showFigures(message);
    run.done = true;
    run.framesTaken = message.framesTaken;
    say(`Painted seed ${run.seed} at ${run.width} x ${run.height} in ${(message.elapsed / 1000).toFixed(2)} s.`);
    $('stop').disabled = true;
    setDownloads(true);
    // For whoever measures the page: the painting's time and memory.
    document.body.dataset.elapsed = String(message.elapsed);
    document.body.dataset.memory = String(message.memory);
    setState('done');
  } else if (message.type === 'failed') {
    failed(message.reason);
  }
}

function stop() {
  if (!painter || !run || run.done) return;
  painter.terminate();
  painter = null;
  run.done = true;
  $('stop').disabled = true;
  say(`Stopped at ${Math.round($('progress').value * 100)} %; Paint starts again.`);
  setState('stopped');
}

// Downloads: any frame of the finished run, as huespiral-paint names it.
function setDownloads(ready) {
  const select = $('frame');
  select.textContent = '';
  if (ready) {
    const digits = Math.max(2, String(run.frames - 1).length);
    for (let frame = 0; frame < run.framesTaken; ++frame) {
      const option = document.createElement('option');
      option.value = String(frame);
      option.textContent = padded(frame, digits) + (frame === run.framesTaken - 1 ? ' (finished)' : '');
      select.append(option);
    }
    select.value = String(run.framesTaken - 1);
  }
  for (const id of ['frame', 'bmp', 'png']) $(id).disabled = !ready;
  $('download-status').textContent = '';
}

async function download(format) {
  const frame = Number($('frame').value);
  const {seed, width, height, frames} = run;
  const digits = Math.max(2, String(frames - 1).length);
  const name = `huespiral-${seed}-${width}x${height}-${padded(frame, digits)}.${format}`;
  $('download-status').textContent = `Preparing ${name}…`;
  $('bmp').disabled = $('png').disabled = true;
  const answer = await ask(getPainter(), {type: 'file', seed, width, height, frames, frame, format});
  $('bmp').disabled = $('png').disabled = false;
  if (answer.type !== 'file') {
    $('download-status').textContent = `Not made: ${answer.reason}`;
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(answer.blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  $('download-status').textContent = `${name}, ${thousands(answer.blob.size)} bytes`;
}

// A dropped or chosen picture: its seed, as huespiral-check --origin finds it.
let found = null;

async function findOrigin(file) {
  $('verdict').textContent = `Looking for the seed of ${file.name}…`;
  $('again').hidden = true;
  setState('searching');
  const bytes = new Uint8Array(await file.arrayBuffer());
  const isBmp = bytes[0] === 0x42 && bytes[1] === 0x4d;
  const isPng = bytes.length >= 8 && [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a].every((b, i) => bytes[i] === b);
  let answer;
  if (isBmp) {
    answer = await ask(getHelper(), {type: 'origin', name: file.name, bmp: bytes.buffer});
  } else if (isPng) {
    let image;
    try {
      image = await createImageBitmap(file, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    } catch (error) {
      answer = {line: `${file.name}: this browser cannot decode it as PNG`, seed: null};
    }
    if (image && image.width * image.height > 16777216) {
      // More pixels than there are colours: judged on its size alone, as
      // the checker judges it, without its pixels.
      answer = await ask(getHelper(), {type: 'origin', name: file.name, rgba: new ArrayBuffer(0),
                                       width: image.width, height: image.height});
    } else if (image) {
      const scratch = new OffscreenCanvas(image.width, image.height).getContext('2d');
      scratch.drawImage(image, 0, 0);
      const rgba = scratch.getImageData(0, 0, image.width, image.height).data;
      answer = await ask(getHelper(), {type: 'origin', name: file.name, rgba: rgba.buffer,
                                       width: image.width, height: image.height});
    }
  } else {
    answer = {line: `${file.name}: neither a BMP nor a PNG file`, seed: null};
  }
  if (answer.type === 'failed') {
    // The module's run has ended (out of memory): the next search gets a
    // fresh worker.
    helper.terminate();
    helper = null;
    answer = {line: `${file.name}: not searched: ${answer.reason}`, seed: null};
  }
  $('verdict').textContent = answer.line;
  found = answer.seed === null ? null : answer;
  $('again').hidden = !found;
  if (found) $('again').textContent = `Paint seed ${found.seed} at ${found.width} x ${found.height} again`;
  setState(found ? 'found' : 'not-found');
}

// The gallery: the real pictures of a dozen seeds, small.
const GalleryPixels = 512 * 512; // the most pixels a gallery picture is painted at
let gallery = null; // {size, width, height}

function gallerySize() {
  const [width, height] = formValues().size.split('x').map(Number);
  if (!(width > 0 && height > 0) || width * height > 16777216) return {width: 256, height: 256, preview: true};
  if (width * height <= GalleryPixels) return {width, height, preview: false};
  // The same shape, at about 256 x 256 pixels.
  const scale = Math.sqrt(65536 / (width * height));
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(Math.ceil(101 / w), Math.round(height * scale));
  return {width: w, height: h, preview: true};
}

async function moreSeeds() {
  const values = formValues();
  const size = gallerySize();
  const key = `${size.width}x${size.height}`;
  if (!gallery || gallery.key !== key) {
    $('gallery-grid').textContent = '';
    gallery = {key, ...size};
  }
  $('more').disabled = true;
  const shown = size.preview ? `shown at a preview size, ${size.width} x ${size.height}; chosen, it is painted at ${values.size}`
                             : `at ${size.width} x ${size.height}`;
  for (let i = 0; i < 12; ++i) {
    $('gallery-note').textContent = `Painting ${i + 1} of 12, ${shown}…`;
    const seed = randomSeed();
    const answer = await ask(getHelper(), {type: 'picture', seed, width: size.width, height: size.height});
    if (answer.type !== 'picture' || gallery.key !== key) break;
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.setAttribute('aria-label', `Paint seed ${seed}`);
    const small = document.createElement('canvas');
    small.width = answer.width;
    small.height = answer.height;
    small.getContext('2d').putImageData(new ImageData(answer.pixels, answer.width, answer.height), 0, 0);
    const label = document.createElement('span');
    label.textContent = String(seed);
    tile.append(small, label);
    tile.addEventListener('click', () => {
      $('seed').value = String(seed);
      paintForm('push');
      canvas.scrollIntoView({behavior: 'smooth', block: 'center'});
    });
    $('gallery-grid').append(tile);
  }
  $('gallery-note').textContent = `Seeds ${shown}.`;
  $('more').textContent = 'Show 12 more';
  $('more').disabled = false;
}

// The link: ?seed=N&size=WxH&frames=K; anything missing takes its default,
// a seed drawn at random.
function readLink() {
  const query = new URLSearchParams(location.search);
  $('seed').value = query.get('seed') || '';
  $('size').value = query.get('size') || '512x512';
  $('frames').value = query.get('frames') || '10';
}

$('settings').addEventListener('submit', (event) => { event.preventDefault(); paintForm('push'); });
$('random').addEventListener('click', () => { $('seed').value = ''; paintForm('push'); });
$('stop').addEventListener('click', stop);
$('bmp').addEventListener('click', () => download('bmp'));
$('png').addEventListener('click', () => download('png'));
$('more').addEventListener('click', moreSeeds);
$('file').addEventListener('change', () => { if ($('file').files[0]) findOrigin($('file').files[0]); });
$('again').addEventListener('click', () => {
  $('seed').value = String(found.seed);
  $('size').value = `${found.width}x${found.height}`;
  paintForm('push');
  canvas.scrollIntoView({behavior: 'smooth', block: 'center'});
});
const drop = $('drop');
for (const name of ['dragenter', 'dragover']) {
  document.addEventListener(name, (event) => { event.preventDefault(); drop.classList.add('over'); });
}
for (const name of ['dragleave', 'drop']) {
  document.addEventListener(name, () => drop.classList.remove('over'));
}
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (file) findOrigin(file);
});
window.addEventListener('popstate', () => { readLink(); paintForm('replace'); });

readLink();
paintForm('replace');
