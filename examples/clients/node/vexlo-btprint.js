'use strict';
// Calling vexlo-btprint from a Node or Electron application, with nothing
// but Node's own child_process.
//
//   const btprint = require('./vexlo-btprint');
//   try {
//     const result = await btprint.printFile('00:11:22:AA:BB:CC', 'receipt.escpos');
//     if (btprint.decodeStatus(result.status).offline) warn('Check the paper and the cover.');
//   } catch (e) {
//     if (!(e instanceof btprint.PrintError)) throw e;
//     showError(e.userMessage);       // e.cause, e.retry, e.code and e.detail for the log
//   }
//
//   // Bluetooth Low Energy printers (docs/le.md): find them, then print.
//   const printers = (await btprint.scan()).filter((d) => d.printer);
//   await btprint.printFile(printers[0].address, 'receipt.escpos', { transport: 'le' });
//
// Each call runs the tool once and reads the one JSON line it writes. The
// tool always exits with status 0 and tells failure in the line; this module
// turns a failed line into a PrintError, with the cause from docs/errors.md
// and a message for staff, and so it does with what the tool cannot report
// itself: no tool, no line, a line that is not JSON or lacks a member its
// command always writes, more output than any line can be, a run that does
// not end.
//
// What it guarantees:
// - A call settles within its timeout, plus a moment to end the process: on
//   the timeout, on a flood and when the tool has ended but something it
//   started still holds its output open, the tool's whole process group
//   (Windows: its process tree, with taskkill) is ended. The tool runs in a
//   group of its own for that (detached on POSIX).
// - At most MAX_OUTPUT bytes of standard output and MAX_STDERR of standard
//   error are kept in memory.
// - The channel, status-wait, transport, write-type and scan-seconds options
//   reach the tool as given; a channel with transport 'le' is refused before
//   anything runs, as the tool would refuse it (BAD_ARGS).
//
// The default timeout is the worst case of the command on this system, from
// the documented bounds of the tool's waits (see worstCaseMs and the
// README's table), plus START_MS for starting the process. A printer that is
// there and answers takes one to two seconds; pass timeoutMs to fail sooner.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');

const TOOL = 'vexlo-btprint';

// The most a result line can take: a list of a thousand paired devices with
// long names is well below it.
const MAX_OUTPUT = 4 * 1024 * 1024;
const MAX_STDERR = 64 * 1024;
// How long the output may stay open after the tool has ended (only a child
// of its own can hold it) before the group is ended.
const PIPE_GRACE_MS = 500;
const START_MS = 1000;

// The bounds of the tool's waits, in milliseconds (README "Calling it from
// an application", docs/linux.md, docs/macos.md, docs/windows.md).
const FILE_READ_MS = 5000;
const BUS_MS = 5000; // Linux: the whole conversation with bluetoothd
const CLOSING_WAIT_MS = 800;
const LEAST_STATUS_WAIT_MS = 200;
const DEFAULT_STATUS_WAIT_MS = 3000;
const CHUNK = 990; // Linux writes 990-byte chunks; Windows' MTU is usually the same
const LINUX = Object.freeze({ connect: 10000, sdp: 8000, channel: 10000, write: 10000 });
const MACOS = Object.freeze({ connect: 5120, sdp: 8000, channel: 61300, write: 10000, close: 0 });
const WINDOWS = Object.freeze({ connect: 0, sdp: 8000, channel: 10000, write: 10000, close: 5000 });
// Bluetooth Low Energy (docs/le.md): the tool's own bounds, the same on every
// system, and on Linux each call to bluetoothd that is no wait for the
// printer (docs/linux.md, "Bluetooth Low Energy").
const LE_SEARCH_MS = 5000; // the scan for a device the system does not know
const LE_CONNECT_MS = 10000;
const LE_NOTIFY_MS = 10000; // turning notifications on
const LE_REQUEST_MS = 10000; // each write request's confirmation
const LE_SMALLEST_CHUNK = 20; // ATT MTU 23; a caller cannot know the printer's MTU
const LINUX_LE_CALL_MS = 5000; // opening, discovery filter, start, stop, disconnect; each write command
const DEFAULT_SCAN_SECONDS = 5;
const LONGEST_SCAN_SECONDS = 30;
const LE_CHANNEL_REFUSED = '--channel is for --transport classic only';

// Each cause: a message for staff in English, and whether to try again
// ("no", "after-check", "yes" or "ask", docs/errors.md).
const CAUSES = Object.freeze({
  'bad-args': ['The printing helper was called wrongly. Please report this.', 'no'],
  permission: ["This app may not use Bluetooth. Allow it in the system's Bluetooth privacy settings.", 'after-check'],
  'bluetooth-blocked': ['Bluetooth is switched off by a hardware switch or key on this computer.', 'after-check'],
  file: ['The receipt could not be prepared for printing. Please report this.', 'no'],
  'bad-address': ["The printer's address is not valid. Choose the printer again.", 'no'],
  'not-paired': ['The printer is not paired with this computer. Pair it in the Bluetooth settings.', 'after-check'],
  'bluetooth-unavailable': ['Bluetooth is off or not working on this computer. Turn Bluetooth on, then print again.', 'after-check'],
  'bluetooth-refused': ['This computer does not let the app use Bluetooth. Ask the administrator.', 'after-check'],
  'no-bluetooth': ['This computer has no Bluetooth.', 'no'],
  'printer-unreachable': ['The printer cannot be reached. Check that it is switched on and nearby, then print again.', 'after-check'],
  'printer-busy': ['The printer is busy with another device. Wait a moment, then print again.', 'yes'],
  'printer-hung-up': ['The printer ended the connection. Print again.', 'yes'],
  'no-print-service': ['The printer did not accept the print connection. Switch the printer off and on, then print again.', 'after-check'],
  'printer-refused': ['The printer refused this computer. Pair the printer again.', 'after-check'],
  'bad-channel': ["The printer's settings in this app are wrong. Please report this.", 'no'],
  'channel-failed': ['The printer did not accept the connection. Check the printer, then print again.', 'after-check'],
  'use-classic': ['This printer is reached over Classic Bluetooth on this computer. Choose Classic for it in the app, then print again.', 'after-check'],
  'write-type-refused': ['The printer does not take this kind of write. Nothing was printed. Please report this.', 'no'],
  'link-lost': ['The connection to the printer broke off during printing. The receipt may be incomplete: '
    + 'check the printer and the receipt before printing again.', 'ask'],
  interrupted: ['Printing was stopped on this computer before it finished. Check whether the receipt printed.', 'ask'],
  'tool-json': ['The printing helper could not report its result. Check whether the receipt printed.', 'ask'],
  'tool-missing': ['The printing helper is not installed. Please report this.', 'no'],
  'tool-timeout': ['The printer did not answer in time. Check whether the receipt printed.', 'ask'],
  'tool-no-output': ['The printing helper stopped without a result. Please report this.', 'ask'],
  'tool-bad-output': ['The printing helper gave a result that cannot be read. Please report this.', 'ask'],
  unknown: ['Printing failed. Please report this.', 'ask'],
});

// The detail of a step that talks to the printer (docs/errors.md).
const DETAIL = /^([A-Za-z][A-Za-z0-9_.]*)(?:\(([0-9]+)\))? (0x[0-9a-f]{8})(?: \(([^()]*)\))?(?: at ([0-9]+)\/([0-9]+))?$/;
const SIGNAL = /\bSIG(TERM|INT|HUP)\b/;

const CHANNEL_CAUSES = Object.freeze({
  '0xe00002d5': 'printer-busy',
  '0xe00002f0': 'no-print-service',
  '0xe00002d6': 'printer-unreachable',
  '0xe00002c0': 'printer-unreachable',
  '0xe00002cd': 'printer-hung-up',
  '0xe00002d7': 'bluetooth-unavailable',
  '0xe00002c1': 'printer-refused',
  '0xe00002c2': 'bad-channel',
});
// What the Linux tool adds to an LE connect refused for a dual-mode printer.
const USE_CLASSIC = 'use --transport classic';
const CONNECT_CAUSES = Object.freeze({
  '0xe00002d7': 'bluetooth-unavailable',
  '0xe00002c1': 'bluetooth-refused',
  '0xe00002c7': 'no-bluetooth',
});
const FIXED_CAUSES = Object.freeze({
  BAD_ARGS: 'bad-args',
  BT_FILE: 'file',
  BT_BAD_ADDRESS: 'bad-address',
  BT_NOT_PAIRED: 'not-paired',
  BT_NOT_FOUND: 'printer-unreachable',
  BT_WRITE_FAIL: 'link-lost',
  JSON: 'tool-json',
  TOOL_MISSING: 'tool-missing',
  TOOL_TIMEOUT: 'tool-timeout',
  TOOL_NO_OUTPUT: 'tool-no-output',
  TOOL_BAD_OUTPUT: 'tool-bad-output',
});

// A detail read by the pattern of docs/errors.md, or null; absent parts are null.
function parseDetail(detail) {
  const m = DETAIL.exec(detail);
  if (!m) return null;
  const number = (s) => (s === undefined ? null : Number(s));
  return { operation: m[1], channel: number(m[2]), status: m[3], cause: m[4] ?? null, offset: number(m[5]), size: number(m[6]) };
}

// The cause (a key of CAUSES) of a failure with this code and detail.
function explain(code, detail = '', result = {}) {
  if (SIGNAL.test(detail)) return 'interrupted';
  const parsed = parseDetail(detail);
  const status = parsed ? parsed.status : '';
  if (code === 'BT_PERMISSION_DENIED') return result.authorization === 'restricted' ? 'bluetooth-blocked' : 'permission';
  if (code === 'BT_CONNECT_FAIL') {
    // "connect" is the LE print's connection, "openConnection" the Classic one.
    if (parsed && parsed.operation !== 'openConnection' && parsed.operation !== 'connect') return 'bluetooth-unavailable';
    if (parsed && parsed.operation === 'connect' && (parsed.cause ?? '').includes(USE_CLASSIC)) return 'use-classic';
    return CONNECT_CAUSES[status] ?? 'printer-unreachable';
  }
  // An LE write type the printer's characteristic does not allow.
  if (code === 'BT_WRITE_FAIL' && parsed && parsed.operation === 'writeValue' && status === '0xe00002c7') {
    return 'write-type-refused';
  }
  if (code === 'BT_CHANNEL_FAIL') return CHANNEL_CAUSES[status] ?? 'channel-failed';
  return FIXED_CAUSES[code] ?? 'unknown';
}

// A run that did not succeed: `code` is the tool's error code or one of this
// module's TOOL_ codes, `cause` a key of CAUSES, `userMessage` is for staff,
// `retry` whether to try again, `detail` for the log, `result` the tool's
// whole line when there was one.
class PrintError extends Error {
  constructor(code, detail = '', result = {}) {
    super(detail ? `${code}: ${detail}` : code);
    this.name = 'PrintError';
    this.code = code;
    this.detail = detail;
    this.result = result;
    this.cause = explain(code, detail, result);
    [this.userMessage, this.retry] = CAUSES[this.cause];
  }
}

// The printer's answer to DLE EOT 1 (docs/status.md). undefined (no status
// came) and a byte that is no answer to the request give answered: false.
function decodeStatus(byte) {
  if (!Number.isInteger(byte) || (byte & 0x93) !== 0x12) {
    return { byte, answered: false, offline: false, waitingForRecovery: false, feedButton: false, drawerPinHigh: false };
  }
  return {
    byte,
    answered: true,
    offline: (byte & 0x08) !== 0,
    waitingForRecovery: (byte & 0x20) !== 0,
    feedButton: (byte & 0x40) !== 0,
    drawerPinHigh: (byte & 0x04) !== 0,
  };
}

// The longest one run of the command can take on this system, plus START_MS.
// For print: reading the file, the bus (Linux), the connection, the SDP
// query (not with a channel above 0), the channel, one write bound for each
// chunk and for the status request, the status wait and the closing wait,
// and on Windows the lingering close.
//
// For scan: the permission (on Linux the bus) and the scan's seconds, and on
// Linux 5 s for each of opening the LE connection to bluetoothd, the
// discovery filter, the start and the stop.
//
// For print with transport 'le': reading the file, the search for an unknown
// device, the connect, turning notifications on, 10 s for each write
// request's confirmation (every 20 bytes of the file, the smallest chunk, and
// the status request; nothing with write commands), the status wait and the
// closing wait; on Linux also the bus and 5 s for each of opening the LE
// connection, the discovery filter, its start and stop and the disconnect,
// and for each write command's answer.
function worstCaseMs({
  command = 'print', statusWaitMs, size = 0, channel, platform = process.platform,
  transport = 'classic', writeType, seconds = DEFAULT_SCAN_SECONDS,
} = {}) {
  const linux = platform !== 'darwin' && platform !== 'win32';
  if (command === 'scan') return BUS_MS + (linux ? 4 * LINUX_LE_CALL_MS : 0) + seconds * 1000 + START_MS;
  if (command !== 'print') return BUS_MS + START_MS;
  const wait = Math.max(statusWaitMs ?? DEFAULT_STATUS_WAIT_MS, LEAST_STATUS_WAIT_MS);
  if (transport === 'le') {
    const leWrites = Math.max(1, Math.ceil(size / LE_SMALLEST_CHUNK)) + 1;
    const each = writeType === 'command' ? (linux ? LINUX_LE_CALL_MS : 0) : LE_REQUEST_MS;
    const calls = linux ? BUS_MS + 5 * LINUX_LE_CALL_MS : 0;
    return FILE_READ_MS + calls + LE_SEARCH_MS + LE_CONNECT_MS + LE_NOTIFY_MS + each * leWrites + wait + CLOSING_WAIT_MS
      + START_MS;
  }
  // macOS: the channel's open may be tried once more after a quick
  // failure (1.3 s in all); every system bounds each write at 10 s without
  // progress.
  const b = platform === 'darwin' ? MACOS : platform === 'win32' ? WINDOWS : LINUX;
  const writes = b.write * (Math.max(1, Math.ceil(size / CHUNK)) + 1);
  const extra = b === LINUX ? BUS_MS : b.close;
  const sdp = channel !== undefined && channel > 0 ? 0 : b.sdp;
  return FILE_READ_MS + extra + b.connect + sdp + b.channel + writes + wait + CLOSING_WAIT_MS + START_MS;
}

// Ends the tool and everything it started: its process group, or on Windows
// its process tree.
function endGroup(child) {
  try {
    if (process.platform === 'win32') {
      spawnSync('taskkill', ['/PID', String(child.pid), '/T', '/F'], { stdio: 'ignore', windowsHide: true });
    } else {
      process.kill(-child.pid, 'SIGKILL');
    }
  } catch {
    // Already gone.
  }
  try {
    child.kill('SIGKILL');
  } catch {
    // Already gone.
  }
}

function isInt(v) {
  return Number.isInteger(v);
}

// The seconds of a scan's arguments; the longest when they name no whole
// number (the tool refuses those at once).
function scanSeconds(args) {
  if (args.length === 3 && args[1] === '--seconds' && /^[0-9]+$/.test(args[2])) return Number(args[2]);
  return args.length <= 1 ? DEFAULT_SCAN_SECONDS : LONGEST_SCAN_SECONDS;
}

// The value of a key and value option of print (after the file).
function option(args, key) {
  for (let i = 3; i + 1 < args.length; i += 2) if (args[i] === key) return args[i + 1];
  return undefined;
}

// The first member the command always writes that the line lacks, or has
// with the wrong type; null when all are there.
function checkMembers(args, result) {
  const command = args[0] ?? '';
  if (!result.ok) {
    if (typeof result.error !== 'string' || result.error === '') return 'error';
    if ('detail' in result && typeof result.detail !== 'string') return 'detail';
    return null;
  }
  if (command === 'auth') return typeof result.authorization === 'string' ? null : 'authorization';
  if (command === 'list') {
    if (typeof result.authorization !== 'string') return 'authorization';
    if (!Array.isArray(result.devices)) return 'devices';
    for (const [i, d] of result.devices.entries()) {
      if (d === null || typeof d !== 'object' || Array.isArray(d)) return `devices[${i}]`;
      for (const key of ['address', 'name']) if (typeof d[key] !== 'string') return `devices[${i}].${key}`;
      for (const key of ['connected', 'printer']) if (typeof d[key] !== 'boolean') return `devices[${i}].${key}`;
      if (!isInt(d.channel)) return `devices[${i}].channel`;
    }
    return null;
  }
  if (command === 'scan') {
    if (typeof result.authorization !== 'string') return 'authorization';
    if (!Array.isArray(result.devices)) return 'devices';
    for (const [i, d] of result.devices.entries()) {
      if (d === null || typeof d !== 'object' || Array.isArray(d)) return `devices[${i}]`;
      for (const key of ['address', 'addressType', 'name']) if (typeof d[key] !== 'string') return `devices[${i}].${key}`;
      if (typeof d.printer !== 'boolean') return `devices[${i}].printer`;
      if (!Array.isArray(d.services) || !d.services.every((s) => typeof s === 'string')) return `devices[${i}].services`;
      if ('rssi' in d && !isInt(d.rssi)) return `devices[${i}].rssi`;
    }
    return null;
  }
  if (command === 'print') {
    // An LE print (--transport le) has no channel, and names its transport,
    // service and write type.
    const le = option(args, '--transport') === 'le';
    for (const key of le ? ['address', 'name', 'transport', 'service', 'writeType'] : ['address', 'name']) {
      if (typeof result[key] !== 'string') return key;
    }
    const ints = ['bytes', 'mtu', 'connectMs', 'channelMs', 'writeMs', 'ms'];
    for (const key of le ? ints : [...ints, 'channel']) {
      if (!isInt(result[key])) return key;
    }
    if ('status' in result && !(isInt(result.status) && result.status >= 0 && result.status <= 255)) return 'status';
  }
  return null;
}

function readLine(args, out, exitCode, signal, stderr) {
  if (out.length === 0) {
    // macOS ends a tool whose app lacks the Bluetooth usage description with
    // SIGABRT before it writes anything.
    throw new PrintError('TOOL_NO_OUTPUT', `exit ${signal ? `signal ${signal}` : `status ${exitCode}`}, ${stderr.trim()}`);
  }
  const shown = JSON.stringify(out.subarray(0, 200).toString('utf8'));
  if (out[out.length - 1] !== 0x0a || out.indexOf(0x0a) !== out.length - 1) {
    throw new PrintError('TOOL_BAD_OUTPUT', `not one line: ${shown}`);
  }
  let result;
  try {
    result = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(out));
  } catch {
    throw new PrintError('TOOL_BAD_OUTPUT', `not JSON: ${shown}`);
  }
  if (result === null || typeof result !== 'object' || Array.isArray(result) || typeof result.ok !== 'boolean') {
    throw new PrintError('TOOL_BAD_OUTPUT', `no "ok": ${shown}`);
  }
  const missing = checkMembers(args, result);
  if (missing) throw new PrintError('TOOL_BAD_OUTPUT', `missing or wrong member ${missing}: ${shown}`);
  if (!result.ok) throw new PrintError(result.error, result.detail ?? '', result);
  return result;
}

// Runs the tool with args; resolves to its result when "ok" is true, rejects
// with a PrintError otherwise.
function run(args, { tool = TOOL, timeoutMs, env = process.env } = {}) {
  const limit = timeoutMs ?? worstCaseMs({ command: args[0], seconds: scanSeconds(args) });
  return new Promise((resolve, reject) => {
    let settled = false;
    const timers = [];
    const settle = (fn, value) => {
      if (settled) return;
      settled = true;
      for (const t of timers) clearTimeout(t);
      fn(value);
    };
    let child;
    try {
      // detached: a process group of its own on POSIX, to end it whole;
      // windowsHide: no console window for each job.
      child = spawn(tool, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: process.platform !== 'win32', windowsHide: true });
    } catch (e) {
      settle(reject, new PrintError('TOOL_MISSING', e.message));
      return;
    }
    const out = [];
    let outSize = 0;
    const err = [];
    let errSize = 0;
    let exited = null;
    const finish = () => {
      if (settled) return;
      try {
        settle(resolve, readLine(args, Buffer.concat(out), exited.code, exited.signal, Buffer.concat(err).toString('utf8')));
      } catch (e) {
        settle(reject, e);
      }
    };
    timers.push(setTimeout(() => {
      endGroup(child);
      settle(reject, new PrintError('TOOL_TIMEOUT', `no result after ${limit} ms`));
    }, limit));
    child.stdout.on('data', (chunk) => {
      if (settled) return;
      outSize += chunk.length;
      if (outSize > MAX_OUTPUT) {
        endGroup(child);
        child.stdout.destroy();
        settle(reject, new PrintError('TOOL_BAD_OUTPUT', `more than ${MAX_OUTPUT} bytes of output`));
        return;
      }
      out.push(chunk);
    });
    child.stderr.on('data', (chunk) => {
      const room = MAX_STDERR - errSize;
      if (room > 0) {
        err.push(chunk.subarray(0, room));
        errSize += Math.min(room, chunk.length);
      }
    });
    child.on('error', (e) => {
      const missing = e.code === 'ENOENT' || e.code === 'EACCES' || e.code === 'ENOTDIR';
      settle(reject, new PrintError(missing ? 'TOOL_MISSING' : 'TOOL_NO_OUTPUT', e.message));
    });
    child.on('exit', (code, signal) => {
      exited = { code, signal };
      // The output closes with the tool unless a process it started holds
      // it open: then the group is ended and what came is read.
      timers.push(setTimeout(() => {
        endGroup(child);
        child.stdout.destroy();
        child.stderr.destroy();
        finish();
      }, PIPE_GRACE_MS));
    });
    child.on('close', (code, signal) => {
      exited = exited ?? { code, signal };
      finish();
    });
  });
}

// The Bluetooth permission: notDetermined, restricted, denied, allowed or unknown.
async function auth(options) {
  return (await run(['auth'], options)).authorization;
}

// The paired devices that could be printers: address, channel, connected, name, printer.
async function listPrinters(options) {
  return (await run(['list'], options)).devices;
}

// The Bluetooth Low Energy devices that advertised during a scan of
// `seconds` (a whole number from 1 to 30): address, addressType, name,
// printer, services and, when the system gives it, rssi (docs/le.md).
async function scan({ seconds = DEFAULT_SCAN_SECONDS, ...options } = {}) {
  return (await run(['scan', '--seconds', String(seconds)], options)).devices;
}

// Prints the prepared ESC/POS file at path; resolves to the result line.
// transport 'le' prints over Bluetooth Low Energy (no channel then);
// writeType 'request' or 'command' chooses its writes (docs/le.md).
async function printFile(address, path, { channel, statusWaitMs, transport = 'classic', writeType, timeoutMs, ...options } = {}) {
  if (transport === 'le' && channel !== undefined) throw new PrintError('BAD_ARGS', LE_CHANNEL_REFUSED);
  const args = ['print', address, path];
  if (channel !== undefined) args.push('--channel', String(channel));
  if (transport !== 'classic') args.push('--transport', String(transport));
  if (writeType !== undefined) args.push('--write-type', String(writeType));
  if (statusWaitMs !== undefined) args.push('--status-wait', String(statusWaitMs));
  if (timeoutMs === undefined) {
    let size = 0;
    try {
      size = fs.statSync(path).size;
    } catch {
      // The tool reports a missing file itself.
    }
    timeoutMs = worstCaseMs({ command: 'print', statusWaitMs, size, channel, transport, writeType });
  }
  return run(args, { ...options, timeoutMs });
}

module.exports = {
  CAUSES, PrintError, parseDetail, explain, decodeStatus, worstCaseMs, run, auth, listPrinters, scan, printFile,
  MAX_OUTPUT,
};
