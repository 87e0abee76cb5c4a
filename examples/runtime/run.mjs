#!/usr/bin/env node
// A minimal host for modules built with #[invocation_handler] and the example
// SDK, on Node's own WebAssembly engine (no npm dependencies).
//
//   node examples/runtime/run.mjs [--hex] [--response-limit N] MODULE.wasm REQUEST
//
// REQUEST `-` reads the request from standard input, byte for byte (hex text
// with --hex). The response is printed followed by a newline.
//
// Memory protocol (see examples/sdk/src/lib.rs): the host allocates the
// request with the module's `allocate(len)` and writes it there; `invoke(ptr,
// len)` takes the request buffer over and returns a pointer to a little-endian
// u32 length followed by the response bytes; the host copies the response out
// and frees it with `deallocate(ptr, 4 + length)`.
//
// As a library: `openModule(path)` gives a `WembicModule` whose `call` can be
// used many times on one instance.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const RESPONSE_HEADER_LEN = 4;

/** Thrown when `invoke` traps. On wasm32 a Rust panic is an `unreachable`
 *  trap; the instance is left in an unknown state and refuses further calls.
 *  `panic` tells a Rust panic from other traps. */
export class ModuleTrap extends Error {
  constructor(cause, frames) {
    const panic = frames.some((frame) => PANIC_FRAME.test(frame));
    const where = frames.filter((frame) => !PANIC_FRAME.test(frame)).slice(0, 3);
    super(`the module trapped in invoke (${cause.message}${panic ? ': a Rust panic' : ''})` +
      (where.length ? ` in ${where.join(' <- ')}` : ''));
    this.name = 'ModuleTrap';
    this.cause = cause;
    this.panic = panic;
    this.frames = frames;
  }
}

// The frames the panic runtime adds on its way to the trap.
const PANIC_FRAME = /^(__rust_start_panic|rust_panic|rust_begin_unwind|std::panicking::|core::panicking::|std::sys_common::backtrace::)/;

const MANGLE_ESCAPES = { SP: '@', BP: '*', RF: '&', LT: '<', GT: '>', LP: '(', RP: ')', C: ',' };

// Rust's legacy symbol mangling, back to a path: _ZN3std9panicking...17h<hash>E.
function demangle(symbol) {
  const m = /^_ZN(.*)E$/.exec(symbol);
  if (!m) return symbol;
  const parts = [];
  let rest = m[1];
  while (rest.length) {
    const len = /^\d+/.exec(rest);
    if (!len) return symbol;
    const start = len[0].length;
    parts.push(rest.slice(start, start + Number(len[0])));
    rest = rest.slice(start + Number(len[0]));
  }
  if (parts.length > 1 && /^h[0-9a-f]{16}$/.test(parts[parts.length - 1])) parts.pop();
  return parts
    .map((part) => part
      .replace(/^_\$/, '$')
      .replace(/\$u([0-9a-f]+)\$/g, (_, code) => String.fromCodePoint(parseInt(code, 16)))
      .replace(/\$([A-Z]+)\$/g, (all, name) => MANGLE_ESCAPES[name] ?? all)
      .replace(/\.\./g, '::'))
    .join('::');
}

// Names of the wasm functions on a trap's stack, innermost first, as the
// module's name section gives them.
function wasmFrames(error) {
  const frames = [];
  for (const line of String(error.stack ?? '').split('\n')) {
    const m = /^\s*at (.*?) \(wasm:\/\//.exec(line);
    if (m) frames.push(demangle(m[1].replace(/^\S*\.wasm\./, '')));
  }
  return frames;
}

const VALUE_TYPES = { 0x7f: 'i32', 0x7e: 'i64', 0x7d: 'f32', 0x7c: 'f64', 0x7b: 'v128', 0x70: 'funcref', 0x6f: 'externref' };

/** The signature of the exported function `name` of a wasm binary, read from
 *  its type, import, function and export sections: `{ params, results }` with
 *  value type names, or null when no such function is exported. */
export function exportedSignature(bytes, name) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let pos = 8; // magic and version
  const u8 = () => {
    if (pos >= b.length) throw new Error('truncated wasm binary');
    return b[pos++];
  };
  const uleb = () => {
    let value = 0, shift = 0, byte;
    do {
      byte = u8();
      value += (byte & 0x7f) * 2 ** shift;
      shift += 7;
    } while (byte & 0x80);
    return value;
  };
  const text = () => {
    const len = uleb();
    const s = new TextDecoder().decode(b.subarray(pos, pos + len));
    pos += len;
    return s;
  };
  const limits = () => {
    const flags = u8();
    uleb();
    if (flags & 1) uleb();
  };
  const types = [];
  const funcTypes = []; // imported functions first, then defined ones
  let exportIndex = null;
  while (pos < b.length) {
    const id = u8();
    const size = uleb();
    const end = pos + size;
    if (id === 1) {
      for (let n = uleb(); n > 0; n--) {
        if (u8() !== 0x60) throw new Error('unexpected type form');
        const params = Array.from({ length: uleb() }, () => VALUE_TYPES[u8()] ?? '?');
        const results = Array.from({ length: uleb() }, () => VALUE_TYPES[u8()] ?? '?');
        types.push({ params, results });
      }
    } else if (id === 2) {
      for (let n = uleb(); n > 0; n--) {
        text();
        text();
        const kind = u8();
        if (kind === 0) funcTypes.push(uleb());
        else if (kind === 1) { u8(); limits(); }
        else if (kind === 2) limits();
        else if (kind === 3) { u8(); u8(); }
        else { u8(); uleb(); } // tag: attribute, type index
      }
    } else if (id === 3) {
      for (let n = uleb(); n > 0; n--) funcTypes.push(uleb());
    } else if (id === 7) {
      for (let n = uleb(); n > 0; n--) {
        const field = text();
        const kind = u8();
        const index = uleb();
        if (kind === 0 && field === name) exportIndex = index;
      }
    }
    pos = end;
  }
  if (exportIndex === null) return null;
  return types[funcTypes[exportIndex]] ?? null;
}

export class WembicModule {
  constructor(bytes) {
    this.module = new WebAssembly.Module(bytes);
    this.instance = new WebAssembly.Instance(this.module, {});
    this.exports = this.instance.exports;
    for (const fn of ['invoke', 'allocate', 'deallocate']) {
      if (typeof this.exports[fn] !== 'function') throw new Error(`the module exports no function \`${fn}\``);
    }
    if (!(this.exports.memory instanceof WebAssembly.Memory)) throw new Error('the module exports no memory');
    this.trapped = null;
  }

  /** Current size of the module's linear memory in bytes. */
  get memorySize() {
    return this.exports.memory.buffer.byteLength;
  }

  /** Sends one request (bytes, or a string sent as UTF-8) through `invoke`
   *  and returns the response bytes. */
  call(request) {
    if (this.trapped) throw new Error(`the instance trapped earlier and cannot be used: ${this.trapped.message}`);
    const bytes = typeof request === 'string' ? new TextEncoder().encode(request) : request;
    const { invoke, allocate, deallocate, memory } = this.exports;
    const ptr = allocate(bytes.length) >>> 0;
    if (ptr === 0) throw new Error(`the module could not allocate ${bytes.length} bytes for the request`);
    // Take the buffer only now: allocating may have grown the memory.
    new Uint8Array(memory.buffer).set(bytes, ptr);
    let response;
    try {
      // From here the request buffer is the module's: invoke frees it.
      response = invoke(ptr, bytes.length) >>> 0;
    } catch (error) {
      // A RuntimeError, or a RangeError when the module's stack overflowed.
      this.trapped = new ModuleTrap(error, wasmFrames(error));
      throw this.trapped;
    }
    const len = new DataView(memory.buffer).getUint32(response, true);
    const start = response + RESPONSE_HEADER_LEN;
    const out = new Uint8Array(memory.buffer).slice(start, start + len);
    deallocate(response, RESPONSE_HEADER_LEN + len);
    return out;
  }

  /** `call` with a string request, the response decoded as UTF-8. */
  callText(request) {
    return new TextDecoder('utf-8', { fatal: true }).decode(this.call(request));
  }

  /** Makes responses longer than `maxLen` bytes fail to be written (through
   *  the example SDK's `set_response_limit` export). */
  setResponseLimit(maxLen) {
    if (typeof this.exports.set_response_limit !== 'function') throw new Error('the module exports no `set_response_limit`');
    this.exports.set_response_limit(maxLen);
  }
}

/** Loads and instantiates a module from a .wasm file or its bytes. */
export function openModule(source) {
  return new WembicModule(typeof source === 'string' ? fs.readFileSync(source) : source);
}

export function hexToBytes(hex) {
  const clean = hex.replace(/\s+/g, '');
  if (clean.length % 2 !== 0 || /[^0-9a-fA-F]/.test(clean)) throw new Error(`not a hex string: ${JSON.stringify(hex)}`);
  return Uint8Array.from(clean.match(/../g) ?? [], (pair) => parseInt(pair, 16));
}

export function bytesToHex(bytes) {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const USAGE = 'usage: node run.mjs [--hex] [--response-limit N] MODULE.wasm REQUEST\n' +
  '  REQUEST               the request text, or - to read it from standard input\n' +
  '  --hex                 REQUEST is hex; the response is printed as hex\n' +
  '  --response-limit N    make responses over N bytes fail to be written';

function main(argv) {
  let hex = false;
  let responseLimit = null;
  const positional = [];
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--hex') hex = true;
    else if (arg === '--response-limit') responseLimit = Number(argv[++i]);
    else if (arg === '-h' || arg === '--help') { console.log(USAGE); return 0; }
    else if (arg.startsWith('--')) { console.error(`run.mjs: unknown option ${arg}\n${USAGE}`); return 2; }
    else positional.push(arg);
  }
  if (positional.length !== 2 || (responseLimit !== null && !(Number.isInteger(responseLimit) && responseLimit >= 0))) {
    console.error(USAGE);
    return 2;
  }
  const [file, requestText] = positional;
  const name = path.basename(file);
  let module, request;
  try {
    module = openModule(file);
    const raw = requestText === '-' ? fs.readFileSync(0) : new TextEncoder().encode(requestText);
    request = hex ? hexToBytes(new TextDecoder().decode(raw)) : raw;
    if (responseLimit !== null) module.setResponseLimit(responseLimit);
  } catch (error) {
    console.error(`run.mjs: ${name}: ${error.message}`);
    return 2;
  }
  let response;
  try {
    response = module.call(request);
  } catch (error) {
    console.error(`run.mjs: ${name}: ${error.message}`);
    if (error instanceof ModuleTrap && error.panic) {
      console.error('run.mjs: for example a request that is not valid UTF-8 for a String handler, or a response that could not be written');
    }
    return 1;
  }
  process.stdout.write(hex ? `${bytesToHex(response)}\n` : Buffer.concat([response, Buffer.from('\n')]));
  return 0;
}

if (process.argv[1] && import.meta.url === pathToFileURL(fs.realpathSync(process.argv[1])).href) {
  process.exitCode = main(process.argv.slice(2));
}
