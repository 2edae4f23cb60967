// HTTPS update host for tests, on 127.0.0.1 with certificates made by scripts/update-server.
// Usage: node update-server.mjs <fixture dir> [port]
// Serves <dir>/www; in *.json files "{{BASE}}" becomes this server's https address and
// "{{PLAIN}}" an http address. Path prefixes change how a file is sent:
//   /cut/<path>      announces the whole size, sends half, then drops the connection
//   /unsized/<path>  sends the file without announcing its size
//   /stall/<path>    never answers
//   /fail-first/<path> answers 503 the first time, then serves the file
//   /to-plain/<path> redirects to the same file over plain http
//   /overstated/<path> announces a size no memory can hold, sends the file, then drops the connection
//   /understated/<path> announces a third of the file's size and sends all of it
//   /trickle/<path>  announces the whole size and sends it 1500 bytes every 100 ms
//   /endless/<path>  answers 200 without a size and sends 64 KiB of spaces every 10 ms for ever
//   /empty/<path>    answers 200 with an empty body
//   /no-content/<path> answers 204
// Each answered request is appended to <dir>/requests.log as "<path> <status>".
// A second server with a certificate from no trusted authority serves the same files.
// Writes <dir>/server.env (shell assignments) once both listen.
import { createServer } from 'node:https';
import { appendFileSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join, normalize } from 'node:path';

const dir = process.argv[2];
const www = join(dir, 'www');
let base = '';
const seen = new Set();

function contentOf(path) {
  const clean = normalize(decodeURIComponent(path)).replace(/^(\.\.[/\\])+/, '');
  const file = join(www, clean);
  if (!file.startsWith(www + '/')) return null;
  try {
    const bytes = readFileSync(file);
    if (!file.endsWith('.json')) return bytes;
    const plain = base.replace('https://', 'http://');
    return Buffer.from(bytes.toString('utf8').replaceAll('{{BASE}}', base).replaceAll('{{PLAIN}}', plain));
  } catch {
    return null;
  }
}

function handle(request, response) {
  const url = new URL(request.url, 'https://127.0.0.1');
  const [, mode, ...rest] = url.pathname.split('/');
  const special = ['cut', 'unsized', 'stall', 'fail-first', 'overstated', 'understated', 'trickle',
    'endless', 'empty', 'no-content', 'to-plain'].includes(mode);
  if (special && mode === 'stall') return;
  const answer = (status) => appendFileSync(join(dir, 'requests.log'), `${url.pathname} ${status}\n`);
  if (mode === 'to-plain') {
    answer(302);
    response.writeHead(302, { location: base.replace('https://', 'http://') + '/' + rest.join('/') });
    response.end();
    return;
  }
  if (mode === 'fail-first' && !seen.has(url.pathname)) {
    seen.add(url.pathname);
    answer(503);
    response.writeHead(503, { 'content-type': 'text/plain' });
    response.end('try later');
    return;
  }
  const body = contentOf(special ? '/' + rest.join('/') : url.pathname);
  if (body === null) {
    answer(404);
    response.writeHead(404, { 'content-type': 'text/plain' });
    response.end('not found');
    return;
  }
  if (mode === 'no-content') {
    answer(204);
    response.writeHead(204);
    response.end();
    return;
  }
  answer(200);
  if (mode === 'empty') {
    response.writeHead(200, { 'content-type': 'application/json', 'content-length': 0 });
    response.end();
    return;
  }
  if (mode === 'endless') {
    response.writeHead(200, { 'content-type': 'application/json' });
    const spaces = Buffer.alloc(64 * 1024, ' ');
    const timer = setInterval(() => response.write(spaces), 10);
    request.socket.on('close', () => clearInterval(timer));
    return;
  }
  if (mode === 'trickle') {
    response.writeHead(200, { 'content-length': body.length });
    let sent = 0;
    const timer = setInterval(() => {
      response.write(body.subarray(sent, sent + 1500));
      sent += 1500;
      if (sent >= body.length) {
        clearInterval(timer);
        response.end();
      }
    }, 100);
    request.socket.on('close', () => clearInterval(timer));
    return;
  }
  if (mode === 'understated') {
    response.writeHead(200, { 'content-length': Math.floor(body.length / 3) });
    response.end(body);
    return;
  }
  if (mode === 'cut') {
    response.writeHead(200, { 'content-length': body.length });
    response.write(body.subarray(0, Math.floor(body.length / 2)), () => {
      setTimeout(() => request.socket.destroy(), 50);
    });
    return;
  }
  if (mode === 'overstated') {
    response.writeHead(200, { 'content-length': '4611686018427387904' });
    response.write(body, () => setTimeout(() => request.socket.destroy(), 50));
    return;
  }
  if (mode === 'unsized') {
    response.writeHead(200, { 'content-type': 'application/octet-stream' });
    const half = Math.floor(body.length / 2);
    response.write(body.subarray(0, half));
    setTimeout(() => response.end(body.subarray(half)), 20);
    return;
  }
  response.writeHead(200, { 'content-length': body.length });
  response.end(body);
}

function listen(keyFile, certFile, wantedPort) {
  const server = createServer({ key: readFileSync(join(dir, keyFile)), cert: readFileSync(join(dir, certFile)) }, handle);
  return new Promise((resolve) => server.listen(wantedPort, '127.0.0.1', () => resolve(server.address().port)));
}

const port = await listen('server.key', 'server.crt', Number(process.argv[3] ?? 0));
base = `https://127.0.0.1:${port}`;
const untrustedPort = await listen('untrusted.key', 'untrusted.crt', 0);
const env = [
  `WENDREL_UPDATE_TEST_BASE=https://127.0.0.1:${port}`,
  `WENDREL_UPDATE_TEST_UNTRUSTED_BASE=https://127.0.0.1:${untrustedPort}`,
  `WENDREL_UPDATE_TEST_CA=${join(dir, 'ca.crt')}`,
  `WENDREL_UPDATE_TEST_PUBKEY=${readFileSync(join(dir, 'pubkey.b64'), 'utf8').trim()}`,
  `WENDREL_UPDATE_TEST_MARKER=${join(dir, 'installed')}`,
].join('\n');
writeFileSync(join(dir, 'server.env.part'), env + '\n');
renameSync(join(dir, 'server.env.part'), join(dir, 'server.env'));
process.on('SIGTERM', () => process.exit(0));
