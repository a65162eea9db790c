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
//     showError(e.userMessage);       // e.code and e.detail for the log
//   }
//
// Each call runs the tool once and reads the one JSON line it writes. The
// tool always exits with status 0 and tells failure in the line; this module
// turns a failed line into a PrintError, and so it does with what the tool
// cannot report itself: no tool, no line, a line that is not JSON, a run that
// does not end.
//
// How long one run can take, from the bounds of the tool's waits and of the
// system's (default status wait of 3 s; a longer --status-wait adds to it):
//
//   Linux      about 47 s: bus 5 s, connection 10 s, SDP query 8 s, channel
//              10 s, a stalled write 10 s for each 990-byte chunk, status
//              wait 3 s, closing wait 0.8 s.
//   macOS      about 97 s: page timeout 5.12 s, SDP query 8 s, channel open
//              up to 60 s (the RFCOMM response timer), a write held up to the
//              link supervision timeout of 20 s, status wait 3 s, closing
//              wait 0.8 s.
//   simulator  well under a second: its waits pass in virtual time.
//
// A printer that is there and answers takes one to two seconds. The default
// timeout is the worst case; pass timeoutMs to fail sooner.

const { spawn } = require('node:child_process');
const fs = require('node:fs');

const TOOL = 'vexlo-btprint';

// What to tell the user for each error code, the tool's and this module's.
const MESSAGES = Object.freeze({
  BAD_ARGS: 'The print helper was called wrongly. Please report this.',
  BT_PERMISSION_DENIED: "This app may not use Bluetooth. Allow it in the system's Bluetooth privacy settings.",
  BT_FILE: 'The receipt could not be read for printing.',
  BT_BAD_ADDRESS: "The printer's address is not valid. Choose the printer again.",
  BT_NOT_PAIRED: 'The printer is not paired with this computer. Pair it in the Bluetooth settings.',
  BT_CONNECT_FAIL: 'The printer cannot be reached. Check that it is switched on and nearby.',
  BT_CHANNEL_FAIL: 'The printer did not accept the connection. It may be busy with another device; try again.',
  BT_WRITE_FAIL: 'The connection to the printer broke off during printing. The receipt may be incomplete.',
  JSON: 'The print helper could not report its result.',
  TOOL_MISSING: 'The print helper is not installed.',
  TOOL_TIMEOUT: 'The printer did not finish in time.',
  TOOL_NO_OUTPUT: 'The print helper ended without a result.',
  TOOL_BAD_OUTPUT: 'The print helper gave a result that cannot be read.',
});

// A run that did not succeed: `code` is the tool's error code or one of this
// module's TOOL_ codes, `userMessage` is for the user, `detail` for the log,
// `result` the tool's whole line when there was one.
class PrintError extends Error {
  constructor(code, detail = '', result = {}) {
    super(detail ? `${code}: ${detail}` : code);
    this.name = 'PrintError';
    this.code = code;
    this.detail = detail;
    this.result = result;
    this.userMessage = MESSAGES[code] ?? `Printing failed (${code}).`;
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

// The longest one run can take (see above), plus a second to start the process.
function worstCaseMs({ statusWaitMs = 3000, size = 0, platform = process.platform } = {}) {
  const statusWait = Math.max(statusWaitMs, 200);
  if (platform === 'darwin') return 5120 + 8000 + 60000 + 20000 + statusWait + 800 + 1000;
  const chunks = Math.max(1, Math.ceil(size / 990));
  return 5000 + 10000 + 8000 + 10000 + 10000 * chunks + statusWait + 800 + 1000;
}

function readLine(out, exitCode, signal, stderr) {
  if (out.length === 0) {
    // macOS ends a tool whose app lacks the Bluetooth usage description with
    // SIGABRT before it writes anything.
    throw new PrintError('TOOL_NO_OUTPUT', `exit ${signal ?? `status ${exitCode}`}, ${stderr.trim()}`);
  }
  const text = out.toString('utf8');
  if (!text.endsWith('\n') || text.indexOf('\n') !== text.length - 1) {
    throw new PrintError('TOOL_BAD_OUTPUT', `not one line: ${JSON.stringify(text.slice(0, 200))}`);
  }
  let result;
  try {
    result = JSON.parse(text);
  } catch {
    throw new PrintError('TOOL_BAD_OUTPUT', `not JSON: ${JSON.stringify(text.slice(0, 200))}`);
  }
  if (result === null || typeof result !== 'object' || Array.isArray(result) || typeof result.ok !== 'boolean') {
    throw new PrintError('TOOL_BAD_OUTPUT', `no "ok": ${JSON.stringify(text.slice(0, 200))}`);
  }
  if (!result.ok) throw new PrintError(String(result.error ?? ''), String(result.detail ?? ''), result);
  return result;
}

// Runs the tool with args; resolves to its result when "ok" is true, rejects
// with a PrintError otherwise.
function run(args, { tool = TOOL, timeoutMs = worstCaseMs(), env = process.env } = {}) {
  return new Promise((resolve, reject) => {
    let settled = false;
    const settle = (fn, value) => {
      if (!settled) {
        settled = true;
        fn(value);
      }
    };
    const child = spawn(tool, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    const err = [];
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => err.push(chunk));
    child.on('error', (e) => {
      clearTimeout(timer);
      const missing = e.code === 'ENOENT' || e.code === 'EACCES';
      settle(reject, new PrintError(missing ? 'TOOL_MISSING' : 'TOOL_NO_OUTPUT', e.message));
    });
    child.on('close', (exitCode, signal) => {
      clearTimeout(timer);
      if (timedOut) return settle(reject, new PrintError('TOOL_TIMEOUT', `no result after ${timeoutMs} ms`));
      try {
        settle(resolve, readLine(Buffer.concat(out), exitCode, signal, Buffer.concat(err).toString('utf8')));
      } catch (e) {
        settle(reject, e);
      }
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

// Prints the prepared ESC/POS file at path; resolves to the result line.
function printFile(address, path, { channel, statusWaitMs, timeoutMs, ...options } = {}) {
  const args = ['print', address, path];
  if (channel !== undefined) args.push('--channel', String(channel));
  if (statusWaitMs !== undefined) args.push('--status-wait', String(statusWaitMs));
  if (timeoutMs === undefined) {
    let size = 0;
    try {
      size = fs.statSync(path).size;
    } catch {
      // The tool reports a missing file itself.
    }
    timeoutMs = worstCaseMs({ statusWaitMs, size });
  }
  return run(args, { ...options, timeoutMs });
}

module.exports = { MESSAGES, PrintError, decodeStatus, worstCaseMs, run, auth, listPrinters, printFile };
