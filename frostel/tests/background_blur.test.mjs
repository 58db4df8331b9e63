// frostel in the host's place: a Node process loads the addon, a test-only host addon makes the
// windows and a fake window server records what the addon asks of it. The addon looks the
// window-server functions up once per process, so each case runs in a fresh Node process.

import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {constants} from 'node:os';
import {resolve} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {Worker} from 'node:worker_threads';

const require = createRequire(import.meta.url);
const paths = Object.fromEntries(
    Object
        .entries({
          addon: 'FROSTEL_ADDON',
          host: 'FROSTEL_APPKIT_HOST',
          windowServer: 'FROSTEL_FAKE_WINDOW_SERVER',
          connectionOnly: 'FROSTEL_FAKE_CONNECTION_ONLY',
        })
        .map(([key, variable]) => [key, resolve(process.env[variable])]),
);

// Loads a fake window server into the process's global scope, where a process-wide lookup finds
// its functions.
function loadGlobally(path) {
  const module = {exports: {}};
  process.dlopen(module, path, constants.dlopen.RTLD_NOW | constants.dlopen.RTLD_GLOBAL);
  return module.exports;
}

const untouched = {
  opaque: true,
  backgroundColor: {red: 0.93, green: 0.93, blue: 0.93, alpha: 1},
  hasShadow: false,
  record: [],
};

const blurred = {
  opaque: false,
  backgroundColor: {red: 0, green: 0, blue: 0, alpha: 0.01},
  hasShadow: true,
  record: [
    'setOpaque:NO',
    'setBackgroundColor:0 0 0 0.01',
    'windowNumber',
    'setHasShadow:YES',
    'invalidateShadow',
  ],
};

// Every call here must answer false before the addon even reaches the window server.
function badCalls(handle) {
  return [
    [],
    [handle],
    [handle, 5, 5],
    [Buffer.concat([handle, Buffer.alloc(8)]), 5],
    [handle.subarray(0, 4), 5],
    ['handle', 5],
    [{}, 5],
    [null, 5],
    [handle, '5'],
    [handle, null],
    [handle, undefined],
    [handle, 5n],
    [handle, {}],
    [handle, NaN],
  ];
}

const cases = {
  'the module exports exactly setBackgroundBlurRadius'() {
    const frostel = require(paths.addon);
    assert.deepEqual(Object.keys(frostel), ['setBackgroundBlurRadius']);
    assert.equal(typeof frostel.setBackgroundBlurRadius, 'function');
    assert.equal(frostel.setBackgroundBlurRadius.name, 'setBackgroundBlurRadius');
  },

  'a window gets the clamped radius with the connection and its number, in order'() {
    const host = require(paths.host);
    const frostel = require(paths.addon);
    const windowServer = loadGlobally(paths.windowServer);
    const table = [
      [-5, 0],
      [250, 100],
      [100, 100],
      [42, 42],
      [0, 0],
      [42.9, 42],
      [-2147483648, 0],
      [2147483647, 100],
      // Numbers past the 32-bit range clamp as numbers, without wrapping around.
      [2 ** 31, 100],
      [3e9, 100],
      [1e300, 100],
      [Infinity, 100],
      [-(2 ** 31) - 1, 0],
      [-3e9, 0],
      [-Infinity, 0],
      [42.7, 42],
      [-0.5, 0],
    ];
    table.forEach(([radius], i) => {
      const handle = host.openWindow(700 + i);
      assert.equal(frostel.setBackgroundBlurRadius(handle, radius), true, `radius ${radius}`);
      assert.deepEqual(host.windowOf(handle), blurred, `radius ${radius}`);
    });
    assert.deepEqual(
        windowServer.requests(),
        table.map(([, sent], i) => ({
                    connection: windowServer.connectionID,
                    window: 700 + i,
                    radius: sent,
                  })),
    );
  },

  'a radius the window server refuses answers false and leaves the window translucent'() {
    const host = require(paths.host);
    const windowServer = loadGlobally(paths.windowServer);
    const frostel = require(paths.addon);
    windowServer.answerWith(1000);
    const handle = host.openWindow(31);
    assert.equal(frostel.setBackgroundBlurRadius(handle, 20), false);
    assert.deepEqual(host.windowOf(handle), blurred);
    assert.deepEqual(windowServer.requests(), [
      {connection: windowServer.connectionID, window: 31, radius: 20},
    ]);
  },

  'wrong argument counts and types answer false and change nothing'() {
    const host = require(paths.host);
    const windowServer = loadGlobally(paths.windowServer);
    const frostel = require(paths.addon);
    const handle = host.openWindow(9);
    for (const args of badCalls(handle)) {
      assert.equal(frostel.setBackgroundBlurRadius(...args), false, `arguments ${args.length}`);
    }
    assert.deepEqual(host.windowOf(handle), untouched);
    assert.deepEqual(windowServer.requests(), []);
    assert.equal(frostel.setBackgroundBlurRadius(handle, 7), true);
  },

  'no window answers false and the lookup waits for a call with a window'() {
    const host = require(paths.host);
    const frostel = require(paths.addon);
    const handle = host.openWindow(12);
    assert.equal(frostel.setBackgroundBlurRadius(Buffer.alloc(8), 5), false);
    assert.equal(frostel.setBackgroundBlurRadius(host.detachedView(), 5), false);
    for (const args of badCalls(handle)) frostel.setBackgroundBlurRadius(...args);

    const windowServer = loadGlobally(paths.windowServer);
    assert.equal(frostel.setBackgroundBlurRadius(handle, 5), true);
    assert.deepEqual(windowServer.requests(), [
      {connection: windowServer.connectionID, window: 12, radius: 5},
    ]);
  },

  'without the window-server functions every call answers false, also after they appear'() {
    const host = require(paths.host);
    const frostel = require(paths.addon);
    const handle = host.openWindow(21);
    assert.equal(frostel.setBackgroundBlurRadius(handle, 30), false);
    assert.deepEqual(host.windowOf(handle), untouched);

    const windowServer = loadGlobally(paths.windowServer);
    assert.equal(frostel.setBackgroundBlurRadius(handle, 30), false);
    assert.equal(frostel.setBackgroundBlurRadius(host.openWindow(22), 30), false);
    assert.deepEqual(host.windowOf(handle), untouched);
    assert.deepEqual(windowServer.requests(), []);
  },

  async 'calls from several threads at once all reach the window server'() {
    const windowServer = loadGlobally(paths.windowServer);
    const count = 7;
    assert.deepEqual(await blurFromWorkers(count), Array(count).fill(true));
    const windows = windowServer.requests().map((request) => request.window).sort();
    assert.deepEqual(windows, Array.from({length: count}, (_, i) => 900 + i));
  },

  'with only the connection function every call answers false'() {
    const host = require(paths.host);
    loadGlobally(paths.connectionOnly);
    const frostel = require(paths.addon);
    const handle = host.openWindow(23);
    assert.equal(frostel.setBackgroundBlurRadius(handle, 30), false);
    assert.deepEqual(host.windowOf(handle), untouched);
  },
};

// Each worker opens its window, then all call at the same moment, the first call of the process
// among them.
async function blurFromWorkers(count) {
  const barrier = new Int32Array(new SharedArrayBuffer(4));
  const body = `
    const {parentPort, workerData} = require('node:worker_threads');
    const host = require(workerData.paths.host);
    const frostel = require(workerData.paths.addon);
    const handle = host.openWindow(workerData.window);
    const {barrier, count} = workerData;
    if (Atomics.add(barrier, 0, 1) + 1 === count) Atomics.notify(barrier, 0);
    for (let seen; (seen = Atomics.load(barrier, 0)) < count;) Atomics.wait(barrier, 0, seen);
    parentPort.postMessage(frostel.setBackgroundBlurRadius(handle, 10));`;
  const answers = Array.from({length: count}, (_, i) => new Promise((resolveAnswer, reject) => {
    const worker = new Worker(body, {eval: true, workerData: {paths, barrier, count, window: 900 + i}});
    worker.once('message', resolveAnswer);
    worker.once('error', reject);
  }));
  return Promise.all(answers);
}

// How many fresh processes a case runs in: a race at the first call shows in some of them only.
const rounds = {'calls from several threads at once all reach the window server': 5};

const only = process.env.FROSTEL_CASE;
if (only) {
  await cases[only]();
} else {
  for (const name of Object.keys(cases)) {
    test(name, () => {
      const env = {...process.env, FROSTEL_CASE: name};
      delete env.NODE_TEST_CONTEXT;
      for (let round = 0; round < (rounds[name] ?? 1); ++round) {
        const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url)], {
          env,
          encoding: 'utf8',
        });
        assert.equal(run.status, 0, run.stderr || run.stdout);
      }
    });
  }

  test('the addon exports only its module entry and does not link Node', () => {
    const symbols = (flag) => spawnSync('nm', ['-D', flag, paths.addon], {encoding: 'utf8'})
                                  .stdout.split('\n')
                                  .filter(Boolean)
                                  .map((line) => line.trim().split(/\s+/).at(-1));
    assert.deepEqual(symbols('--defined-only'), ['napi_register_module_v1']);
    assert.ok(symbols('--undefined-only').includes('napi_create_function'));
    const dynamic = spawnSync('readelf', ['-d', paths.addon], {encoding: 'utf8'}).stdout;
    const needed = dynamic.split('\n').filter((line) => line.includes('(NEEDED)'));
    assert.ok(needed.length > 0, dynamic);
    assert.ok(!needed.some((line) => /node/.test(line)), needed.join('\n'));
  });
}
