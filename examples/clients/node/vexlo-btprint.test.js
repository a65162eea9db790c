'use strict';
// The Node client against the simulator and its example worlds, and against
// stand-ins for a tool that misbehaves. VEXLO_SIM_TOOL names the simulator.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const btprint = require('./vexlo-btprint');

const SIM = process.env.VEXLO_SIM_TOOL ?? '';
const ROOT = path.resolve(__dirname, '..', '..', '..');
const WORLDS = path.join(ROOT, 'examples', 'worlds');
const RECEIPT = path.join(ROOT, 'examples', 'receipt.escpos');

function world(name) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VEXLO_SIM_')));
  if (name) env.VEXLO_SIM_WORLD = path.join(WORLDS, name);
  return env;
}

const sim = { skip: SIM ? false : 'VEXLO_SIM_TOOL is not set' };

test('prints and decodes the status', sim, async () => {
  const cases = [
    // world, address, status byte, answered, offline
    [null, '00:11:22:AA:BB:CC', 18, true, false],
    ['paper-out.json', '00:11:22:AA:BB:60', 26, true, true],
    // XON at link-up is set aside: the status is the printer's answer
    ['unsolicited-byte.json', '00:11:22:AA:BB:90', 18, true, false],
    ['silent-printer.json', '00:11:22:AA:BB:20', undefined, false, false],
    ['small-mtu.json', '00:11:22:AA:BB:A0', 18, true, false],
  ];
  for (const [name, address, byte, answered, offline] of cases) {
    const result = await btprint.printFile(address, RECEIPT, { tool: SIM, env: world(name) });
    assert.equal(result.bytes, fs.statSync(RECEIPT).size, name);
    const status = btprint.decodeStatus(result.status);
    assert.deepEqual([status.byte, status.answered, status.offline], [byte, answered, offline], name);
  }
});

test('failures become print errors with a message', sim, async () => {
  const cases = [
    ['switched-off.json', ['print', '00:11:22:AA:BB:70', RECEIPT], 'BT_CONNECT_FAIL'],
    ['busy-printer.json', ['print', '00:11:22:AA:BB:80', RECEIPT], 'BT_CHANNEL_FAIL'],
    ['write-failure.json', ['print', '00:11:22:AA:BB:30', RECEIPT], 'BT_WRITE_FAIL'],
    ['closes-mid-transfer.json', ['print', '00:11:22:AA:BB:50', RECEIPT], 'BT_WRITE_FAIL'],
    ['permission-denied.json', ['print', '00:11:22:AA:BB:CC', RECEIPT], 'BT_PERMISSION_DENIED'],
    ['unpaired-printer.json', ['print', '00:11:22:AA:BB:B0', RECEIPT], 'BT_NOT_PAIRED'],
    [null, ['print', 'not-an-address', RECEIPT], 'BT_BAD_ADDRESS'],
    [null, ['print', '00:11:22:AA:BB:CC', RECEIPT + '.missing'], 'BT_FILE'],
    [null, ['print'], 'BAD_ARGS'],
  ];
  for (const [name, args, code] of cases) {
    await assert.rejects(btprint.run(args, { tool: SIM, env: world(name), timeoutMs: 30000 }), (e) => {
      assert.ok(e instanceof btprint.PrintError);
      assert.equal(e.code, code);
      assert.equal(e.userMessage, btprint.MESSAGES[code]);
      assert.equal(e.result.error, code);
      assert.ok(e.detail);
      return true;
    }, code);
  }
});

test('auth and list', sim, async () => {
  assert.equal(await btprint.auth({ tool: SIM, env: world('permission-not-determined.json') }), 'notDetermined');
  assert.equal(await btprint.auth({ tool: SIM, env: world('permission-denied.json') }), 'denied');
  const printers = await btprint.listPrinters({ tool: SIM, env: world(null) });
  assert.deepEqual(printers.map((p) => p.address), ['00:11:22:AA:BB:CC', '00:11:22:AA:BB:02']);
});

test('a simulator refusing its world is a run without a line', sim, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-node-'));
  try {
    const broken = path.join(dir, 'broken.json');
    fs.writeFileSync(broken, '{"devices": [{"nmae": "typo"}]}');
    await assert.rejects(btprint.run(['auth'], { tool: SIM, env: { ...world(null), VEXLO_SIM_WORLD: broken } }),
      (e) => e.code === 'TOOL_NO_OUTPUT' && e.detail.includes('status 2'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a tool that misbehaves is a failure of its own', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-node-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  let n = 0;
  const script = (body) => {
    const file = path.join(dir, `tool${n++}`);
    fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o700 });
    return file;
  };
  const cases = [
    ['exit 0', 'TOOL_NO_OUTPUT'],
    ['kill -ABRT $$', 'TOOL_NO_OUTPUT'],
    ["printf 'not json\\n'", 'TOOL_BAD_OUTPUT'],
    ["printf '{\"ok\":true}'", 'TOOL_BAD_OUTPUT'],
    ["printf '{\"ok\":true}\\n{\"ok\":true}\\n'", 'TOOL_BAD_OUTPUT'],
    ["printf '[1]\\n'", 'TOOL_BAD_OUTPUT'],
    ["printf 'null\\n'", 'TOOL_BAD_OUTPUT'],
    ["printf '{\"ok\":\"yes\"}\\n'", 'TOOL_BAD_OUTPUT'],
    ["printf '{\"ok\":false,\"error\":\"BT_SOMETHING_NEW\",\"detail\":\"d\"}\\n'", 'BT_SOMETHING_NEW'],
  ];
  for (const [body, code] of cases) {
    await assert.rejects(btprint.run(['auth'], { tool: script(body), timeoutMs: 10000 }),
      (e) => e instanceof btprint.PrintError && e.code === code && e.userMessage.length > 0, body);
  }
  await assert.rejects(btprint.run(['auth'], { tool: path.join(dir, 'absent') }), (e) => e.code === 'TOOL_MISSING');
  const started = Date.now();
  await assert.rejects(btprint.run(['auth'], { tool: script('exec sleep 30'), timeoutMs: 500 }),
    (e) => e.code === 'TOOL_TIMEOUT');
  assert.ok(Date.now() - started < 10000);
});

test('status bytes', () => {
  const cases = [
    // byte: answered, offline, waiting, feed, drawer high
    [18, [true, false, false, false, false]],
    [22, [true, false, false, false, true]],
    [26, [true, true, false, false, false]],
    [58, [true, true, true, false, false]],
    [90, [true, true, false, true, false]],
    [17, [false, false, false, false, false]],
    [19, [false, false, false, false, false]],
    [0, [false, false, false, false, false]],
    [255, [false, false, false, false, false]],
    [undefined, [false, false, false, false, false]],
  ];
  for (const [byte, expected] of cases) {
    const s = btprint.decodeStatus(byte);
    assert.deepEqual([s.answered, s.offline, s.waitingForRecovery, s.feedButton, s.drawerPinHigh], expected, String(byte));
  }
});

test('every error code of the tool has a message', () => {
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const codes = [...readme.matchAll(/^\| `([A-Z_]+)` \|/gm)].map((m) => m[1]);
  assert.ok(codes.includes('BT_WRITE_FAIL'));
  assert.deepEqual(codes.filter((c) => !(c in btprint.MESSAGES)), []);
});

test('the worst case grows with the status wait and the file', () => {
  assert.ok(btprint.worstCaseMs({ statusWaitMs: 10000, platform: 'linux' }) > btprint.worstCaseMs({ platform: 'linux' }));
  assert.ok(btprint.worstCaseMs({ size: 5000, platform: 'linux' }) > btprint.worstCaseMs({ size: 500, platform: 'linux' }));
  assert.ok(btprint.worstCaseMs({ platform: 'darwin' }) > 90000);
});
