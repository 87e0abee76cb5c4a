// The example modules end to end: built for wasm32 with the macro and run in
// Node's WebAssembly engine through examples/runtime/run.mjs, and the same
// modules linked natively into the native runner, where panics print.
//
// WEMBIC_WASM_DIR and WEMBIC_NATIVE_DIR point at the build outputs
// (scripts/build-examples --all); the defaults are its output folders.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openModule, exportedSignature, ModuleTrap, bytesToHex } from '../../examples/runtime/run.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const wasmDir = process.env.WEMBIC_WASM_DIR ?? path.join(root, 'build/examples-wasm/wasm32-unknown-unknown/release');
const nativeDir = process.env.WEMBIC_NATIVE_DIR ?? path.join(root, 'build/examples-native/release');
const runMjs = path.join(root, 'examples/runtime/run.mjs');
const GREETING = path.join(wasmDir, 'wembic_example_greeting.wasm');
const CHECKSUM = path.join(wasmDir, 'wembic_example_checksum.wasm');
const greetingBytes = fs.readFileSync(GREETING);
const checksumBytes = fs.readFileSync(CHECKSUM);

const utf8 = (s) => new TextEncoder().encode(s);
const MIB = 1 << 20;

// Adler-32 written out plainly, to check the module's chunked version.
function adler32(bytes) {
  let a = 1, b = 0;
  for (const byte of bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return bytesToHex([b >> 8, b & 0xff, a >> 8, a & 0xff]);
}

// Deterministic filler, so a failure reproduces.
function pseudoRandomBytes(n, seed = 12345) {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

// 1 MiB of UTF-8 mixing one- to four-byte characters.
const bigText = (() => {
  const unit = 'aé€🌍'; // 1 + 2 + 3 + 4 bytes
  return unit.repeat(MIB / 10) + 'abcd'.repeat((MIB % 10) / 4) + 'ab'.repeat(((MIB % 10) % 4) / 2);
})();
assert.equal(utf8(bigText).length, MIB);

const textCases = [
  ['empty', ''],
  ['ASCII', 'world'],
  ['multi-byte UTF-8', 'Grüße, 世界 🌍 — ok'],
  ['1 MiB', bigText],
];

const byteCases = [
  ['empty', new Uint8Array(0)],
  ['ASCII', utf8('world')],
  ['multi-byte UTF-8', utf8('Grüße, 世界 🌍')],
  ['not UTF-8', Uint8Array.from([0xff, 0x00, 0xc3, 0x28, 0xed, 0xa0, 0x80])],
  ['1 MiB', pseudoRandomBytes(MIB)],
];

const invalidUtf8 = [
  ['a lone 0xff', [0xff]],
  ['a truncated sequence', [0x61, 0xc3]],
  ['an encoded surrogate', [0xed, 0xa0, 0x80]],
  ['an overlong encoding', [0xc0, 0x80]],
];

function run(command, args, input) {
  const r = spawnSync(command, args, { input, maxBuffer: 8 * MIB, env: { ...process.env, RUST_BACKTRACE: '0' } });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

describe('module interface', () => {
  for (const [name, bytes] of [['greeting', greetingBytes], ['checksum', checksumBytes]]) {
    test(`${name}: invoke is (i32, i32) -> i32; the host exports are there; nothing is imported`, () => {
      assert.deepEqual(exportedSignature(bytes, 'invoke'), { params: ['i32', 'i32'], results: ['i32'] });
      assert.deepEqual(exportedSignature(bytes, 'allocate'), { params: ['i32'], results: ['i32'] });
      assert.deepEqual(exportedSignature(bytes, 'deallocate'), { params: ['i32', 'i32'], results: [] });
      const module = new WebAssembly.Module(bytes);
      const exports = WebAssembly.Module.exports(module);
      assert.ok(exports.some((e) => e.name === 'invoke' && e.kind === 'function'));
      assert.ok(exports.some((e) => e.name === 'memory' && e.kind === 'memory'));
      assert.deepEqual(WebAssembly.Module.imports(module), []);
    });
  }
  test('init_count is exported by the greeting module only', () => {
    assert.deepEqual(exportedSignature(greetingBytes, 'init_count'), { params: [], results: ['i32'] });
    assert.equal(exportedSignature(checksumBytes, 'init_count'), null);
  });
});

describe('responses under Node', () => {
  const greeting = openModule(greetingBytes);
  for (const [name, text] of textCases) {
    test(`greeting: ${name} request`, () => {
      assert.equal(greeting.callText(text), `Hello, ${text}!`);
    });
  }
  const checksum = openModule(checksumBytes);
  for (const [name, bytes] of byteCases) {
    test(`checksum: ${name} request`, () => {
      assert.equal(bytesToHex(checksum.call(bytes)), adler32(bytes));
    });
  }
});

describe('init function', () => {
  test('runs on the first call only, once per instance', () => {
    const module = openModule(greetingBytes);
    assert.equal(module.exports.init_count(), 0);
    module.callText('first');
    assert.equal(module.exports.init_count(), 1);
    for (let i = 0; i < 1000; i++) module.callText(`call ${i}`);
    assert.equal(module.exports.init_count(), 1);
    const other = openModule(greetingBytes);
    assert.equal(other.exports.init_count(), 0);
    other.callText('x');
    assert.equal(other.exports.init_count(), 1);
    assert.equal(module.exports.init_count(), 1);
  });
});

describe('traps', () => {
  for (const [name, bytes] of invalidUtf8) {
    test(`greeting traps on ${name}, and the instance refuses further calls`, () => {
      const module = openModule(greetingBytes);
      assert.throws(() => module.call(Uint8Array.from(bytes)), (e) => e instanceof ModuleTrap && e.panic && /unreachable/.test(e.message));
      assert.throws(() => module.callText('world'), /trapped earlier/);
    });
  }

  test('a response over the SDK limit traps (the write failed); at the limit it passes', () => {
    for (const [bytes, module, limit] of [[greetingBytes, 'greeting', 'Hello, world!'.length], [checksumBytes, 'checksum', 4]]) {
      const atLimit = openModule(bytes);
      atLimit.setResponseLimit(limit);
      assert.equal(atLimit.call(utf8('world')).length, limit, module);
      const over = openModule(bytes);
      over.setResponseLimit(limit - 1);
      assert.throws(() => over.call(utf8('world')), (e) => e instanceof ModuleTrap && e.panic, module);
    }
  });

  test('the runtime reports a trap and exits 1', () => {
    const r = run(process.execPath, [runMjs, '--hex', GREETING, 'ff']);
    assert.equal(r.status, 1);
    assert.match(r.stderr, /wembic_example_greeting\.wasm: the module trapped in invoke \(unreachable: a Rust panic\)/);
    assert.match(r.stderr, /not valid UTF-8/);
    assert.equal(r.stdout.length, 0);
  });
});

describe('memory', () => {
  for (const [name, bytes, request] of [
    ['greeting', greetingBytes, 'x'.repeat(1024)],
    ['checksum', checksumBytes, pseudoRandomBytes(1024)],
  ]) {
    test(`${name}: 10,000 calls leave the memory size unchanged`, () => {
      const module = openModule(bytes);
      // A few calls first let the allocator settle into its working set.
      let first;
      for (let i = 0; i < 10; i++) first = module.call(request);
      const size = module.memorySize;
      for (let i = 0; i < 10000; i++) module.call(request);
      assert.deepEqual(module.call(request), first);
      assert.equal(module.memorySize, size);
    });
  }
});

describe('command line', () => {
  test('text and hex requests, from the argument and from standard input', () => {
    const cases = [
      [[GREETING, 'world'], undefined, 'Hello, world!\n'],
      [[GREETING, ''], undefined, 'Hello, !\n'],
      [[GREETING, '-'], Buffer.from('Grüße'), 'Hello, Grüße!\n'],
      [['--hex', CHECKSUM, '776f726c64'], undefined, '06a60229\n'],
      [['--hex', CHECKSUM, '-'], Buffer.from('77 6f 72\n6c 64\n'), '06a60229\n'],
      [['--hex', GREETING, '776f726c64'], undefined, `${bytesToHex(utf8('Hello, world!'))}\n`],
    ];
    for (const [args, input, expected] of cases) {
      const r = run(process.execPath, [runMjs, ...args], input);
      assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
      assert.equal(r.stdout.toString(), expected, args.join(' '));
    }
  });

  test('bad usage exits 2', () => {
    for (const args of [[], [GREETING], ['--bogus', GREETING, 'x'], ['--hex', CHECKSUM, 'abc'], [path.join(wasmDir, 'missing.wasm'), 'x']]) {
      assert.equal(run(process.execPath, [runMjs, ...args]).status, 2, args.join(' '));
    }
  });
});

describe('native runner', () => {
  const runGreeting = path.join(nativeDir, 'run-greeting');
  const runChecksum = path.join(nativeDir, 'run-checksum');

  test('gives the same answers as the wasm modules', () => {
    const greeting = openModule(greetingBytes);
    for (const [name, text] of textCases) {
      const r = run(runGreeting, ['-'], Buffer.from(text));
      assert.equal(r.status, 0, `${name}: ${r.stderr}`);
      assert.equal(r.stdout.toString(), `${greeting.callText(text)}\n`, name);
    }
    const checksum = openModule(checksumBytes);
    for (const [name, bytes] of byteCases) {
      const r = run(runChecksum, ['--hex', '-'], Buffer.from(bytesToHex(bytes)));
      assert.equal(r.status, 0, `${name}: ${r.stderr}`);
      assert.equal(r.stdout.toString(), `${bytesToHex(checksum.call(bytes))}\n`, name);
    }
  });

  test('a failed write panics with the epilog message', () => {
    for (const [runner, message] of [
      [runGreeting, 'Putting result string to memory has failed'],
      [runChecksum, 'Putting result vector to memory has failed'],
    ]) {
      const r = run(runner, ['--response-limit', '3', 'world']);
      assert.notEqual(r.status, 0);
      assert.ok(r.stderr.includes(`${message}: TooLarge`), r.stderr);
      assert.equal(r.stdout.length, 0);
    }
  });

  test('invalid UTF-8 panics in the String conversion', () => {
    for (const [name, bytes] of invalidUtf8) {
      const r = run(runGreeting, ['--hex', bytesToHex(bytes)]);
      assert.notEqual(r.status, 0, name);
      assert.match(r.stderr, /called `Result::unwrap\(\)` on an `Err` value: FromUtf8Error/, name);
    }
  });

  test('10,000 calls leave the heap unchanged and run init once', () => {
    const g = run(runGreeting, ['--repeat', '10000', 'x'.repeat(1024)]);
    assert.equal(g.status, 0, g.stderr);
    assert.match(g.stderr, /10000 calls, live heap bytes (\d+) -> \1\n/);
    assert.match(g.stderr, /init ran 1 time\(s\)/);
    const c = run(runChecksum, ['--repeat', '10000', 'y'.repeat(1024)]);
    assert.equal(c.status, 0, c.stderr);
    assert.match(c.stderr, /10000 calls, live heap bytes (\d+) -> \1\n/);
  });
});
