'use strict';
// The Node caller (examples/clients/node) against the shared table of
// stand-ins (cases.json, which the Python test reads too), against the
// simulator and every row of the example-world table in docs/world.md.
// VEXLO_SIM_TOOL names the simulator.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const btprint = require(path.join(ROOT, 'examples', 'clients', 'node', 'vexlo-btprint'));

const SIM = process.env.VEXLO_SIM_TOOL ?? '';
const CASES = JSON.parse(fs.readFileSync(path.join(__dirname, 'cases.json'), 'utf8'));
const WORLDS = path.join(ROOT, 'examples', 'worlds');
const RECEIPT = path.join(ROOT, 'examples', 'receipt.escpos');

function cleanEnv(extra = {}) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('VEXLO_SIM_')));
  return { ...env, ...extra };
}

function world(name) {
  return name ? cleanEnv({ VEXLO_SIM_WORLD: path.join(WORLDS, name) }) : cleanEnv();
}

// [command words, environment, printed line] of each row of the
// example-world table in docs/world.md, paths made absolute. The commands
// hold no quoting, so words are split at spaces.
function worldTable() {
  const text = fs.readFileSync(path.join(ROOT, 'docs', 'world.md'), 'utf8');
  const section = text.split('\n## Example worlds\n')[1].split('\n## ')[0];
  const rows = [];
  for (const line of section.split('\n')) {
    if (!line.startsWith('| ') || line.startsWith('| World ') || line.startsWith('|---')) continue;
    const cells = line.trim().replace(/^\||\|$/g, '').split(' | ').map((c) => c.trim());
    const [command, printed] = cells.slice(2).map((c) => c.replace(/^`|`$/g, ''));
    const words = command.split(' ');
    const env = cleanEnv();
    while (words[0].includes('=')) {
      const [name, value] = words.shift().split(/=(.*)/s);
      env[name] = path.join(ROOT, value);
    }
    const args = words.slice(1).map((w) => (w.includes('/') && fs.existsSync(path.join(ROOT, w)) ? path.join(ROOT, w) : w));
    rows.push([args, env, printed]);
  }
  return rows;
}

// Whether the process is gone (or a zombie waiting for its reaper) within
// the given milliseconds.
async function gone(pid, withinMs = 5000) {
  const deadline = Date.now() + withinMs;
  while (Date.now() < deadline) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) return true;
    } catch {
      return true;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

function scripts(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexlo-node-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  let n = 0;
  const script = (body) => {
    const file = path.join(dir, `tool${n++}`);
    fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o700 });
    return file;
  };
  return { dir, script };
}

async function outcome(promise) {
  try {
    return { result: await promise };
  } catch (e) {
    assert.ok(e instanceof btprint.PrintError, String(e));
    return { error: e };
  }
}

test('the shared table of stand-ins', async (t) => {
  const { script } = scripts(t);
  for (const c of CASES.standIns) {
    const tool = script(c.body);
    const started = Date.now();
    const { result, error } = await outcome(btprint.run(c.args, { tool, timeoutMs: (c.timeout ?? 10) * 1000 }));
    if (error) {
      assert.ok(!('ok' in c), `${c.name}: failed: ${error.message}`);
      assert.equal(error.code, c.code, c.name);
      if ('cause' in c) assert.equal(error.cause, c.cause, c.name);
      else assert.notEqual(error.cause, 'unknown', c.name);
      assert.ok(error.userMessage, c.name);
    } else {
      assert.ok('ok' in c, `${c.name}: succeeded: ${JSON.stringify(result)}`);
      assert.deepEqual(result, c.ok, c.name);
    }
    if ('within' in c) assert.ok(Date.now() - started < c.within * 1000, `${c.name}: took ${Date.now() - started} ms`);
    if (c.childGone) {
      const pid = Number(fs.readFileSync(`${tool}.pid`, 'utf8'));
      assert.ok(await gone(pid), `${c.name}: the stand-in's child still runs`);
    }
  }
});

test('a missing tool', async () => {
  const { error } = await outcome(btprint.run(['auth'], { tool: path.join(os.tmpdir(), 'vexlo-absent', 'tool') }));
  assert.deepEqual([error.code, error.cause], ['TOOL_MISSING', 'tool-missing']);
});

function call(c, options) {
  return c.call === 'scan'
    ? btprint.scan({ ...c.options, ...options })
    : btprint.printFile('00:11:22:AA:BB:CC', 'r.escpos', { ...c.options, ...options });
}

test('the arguments reach the tool as given', async (t) => {
  const { script } = scripts(t);
  // The stand-in leaves a mark that it ran and answers with its arguments.
  const tool = script(': > "$0.ran"; printf \'{"ok":false,"error":"ARGS","detail":"%s"}\\n\' "$*"');
  for (const c of CASES.arguments) {
    fs.rmSync(`${tool}.ran`, { force: true });
    const { error } = await outcome(call(c, { tool }));
    const label = JSON.stringify(c);
    if ('refused' in c) {
      assert.deepEqual([error.code, error.detail, error.cause], ['BAD_ARGS', c.refused, 'bad-args'], label);
      assert.ok(!fs.existsSync(`${tool}.ran`), `${label}: the tool ran`);
    } else {
      assert.equal(error.detail, c.args, label);
    }
  }
});

// Timers the test moves on: the timeout shows in the detail, and the
// stand-in that hangs is ended.
test('each call waits for the worst case of its own arguments', async (t) => {
  if (!t.mock.timers || process.platform !== 'linux') {
    t.skip(t.mock.timers ? 'the table holds the Linux figures' : 'this node has no mock timers');
    return;
  }
  const { script } = scripts(t);
  const tool = script('exec sleep 30');
  for (const c of CASES.arguments.filter((row) => !('refused' in row))) {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const settled = outcome(call(c, { tool }));
      // Let the call start the stand-in and arm its timer, then pass the time.
      await new Promise((resolve) => setImmediate(resolve));
      t.mock.timers.tick(c.linuxTimeout * 1000);
      const { error } = await settled;
      const expected = ['TOOL_TIMEOUT', `no result after ${c.linuxTimeout * 1000} ms`];
      assert.deepEqual([error.code, error.detail], expected, JSON.stringify(c));
    } finally {
      t.mock.timers.reset();
    }
  }
});

test('the output bound', async (t) => {
  const { script } = scripts(t);
  // A line of exactly the bound is read; one byte more is a flood.
  for (const [size, code] of [[btprint.MAX_OUTPUT, 'BT_X'], [btprint.MAX_OUTPUT + 1, 'TOOL_BAD_OUTPUT']]) {
    const pad = size - '{"ok":false,"error":"BT_X","detail":""}\n'.length;
    const tool = script(`printf '{"ok":false,"error":"BT_X","detail":"'; head -c ${pad} /dev/zero | tr '\\0' a; printf '"}\\n'`);
    const { error } = await outcome(btprint.run(['auth'], { tool, timeoutMs: 20000 }));
    assert.equal(error.code, code, String(size));
  }
});

test('details', () => {
  for (const c of CASES.details) assert.deepEqual(btprint.parseDetail(c.detail), c.parsed, c.detail);
});

test('causes and retry', () => {
  for (const c of CASES.causes) {
    const e = new btprint.PrintError(c.code, c.detail, c.result ?? {});
    assert.deepEqual([e.cause, e.retry], [c.cause, c.retry], `${c.code} ${c.detail}`);
    assert.equal(e.userMessage, btprint.CAUSES[c.cause][0]);
  }
});

test('every error code of the tool has a cause', () => {
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const codes = [...readme.matchAll(/^\| `([A-Z_]+)` \|/gm)].map((m) => m[1]);
  assert.ok(codes.includes('BT_WRITE_FAIL'));
  assert.deepEqual(codes.filter((c) => btprint.explain(c) === 'unknown'), []);
  const errors = fs.readFileSync(path.join(ROOT, 'docs', 'errors.md'), 'utf8');
  assert.deepEqual(codes.filter((c) => !errors.includes(`### \`${c}\``)), []);
});

test('status bytes', () => {
  for (const c of CASES.statusBytes) {
    const s = btprint.decodeStatus(c.byte ?? undefined);
    assert.deepEqual([s.answered, s.offline, s.waitingForRecovery, s.feedButton, s.drawerPinHigh],
      [c.answered, c.offline, c.waiting, c.feed, c.drawerHigh], String(c.byte));
  }
});

test('the worst case is the documented sum', () => {
  for (const c of CASES.worstCase) {
    const ms = btprint.worstCaseMs({
      command: c.command, statusWaitMs: c.statusWaitMs, size: c.size ?? 0, channel: c.channel, platform: c.platform,
      transport: c.transport, writeType: c.writeType, seconds: c.scanSeconds,
    });
    assert.ok(Math.abs(ms - c.seconds * 1000) < 1e-6, `${JSON.stringify(c)}: ${ms}`);
  }
});

test('the README gives the same worst case', () => {
  const readme = fs.readFileSync(path.join(ROOT, 'README.md'), 'utf8');
  const table = readme.split('\n| System | Worst case | Made of |\n')[1].split('\n\n')[0];
  const rows = [...table.matchAll(/^\| ([^|]+) \| about (\d+) s \|/gm)];
  assert.deepEqual(rows.map((m) => m[1]), CASES.readmeRows.map((row) => row.row));
  for (const [i, m] of rows.entries()) {
    const row = CASES.readmeRows[i];
    for (const platform of row.platforms) {
      const ms = btprint.worstCaseMs({ command: row.command, size: row.size ?? 0, platform, transport: row.transport });
      assert.equal(Number(m[2]), Math.round((ms - 1000) / 1000), `${row.row} ${platform}`);
    }
  }
});

const sim = { skip: SIM ? false : 'VEXLO_SIM_TOOL is not set' };

test('every example world', sim, async () => {
  const rows = worldTable();
  assert.ok(rows.length > 10);
  for (const [args, env, printed] of rows) {
    const line = JSON.parse(printed);
    const { result, error } = await outcome(btprint.run(args, { tool: SIM, env, timeoutMs: 30000 }));
    const label = `${env.VEXLO_SIM_WORLD ?? 'built in'} ${args.join(' ')}`;
    if (error) {
      assert.equal(line.ok, false, `${label}: failed: ${error.message}`);
      assert.equal(error.code, line.error, label);
      assert.deepEqual(error.result, line, label);
      assert.ok(!['unknown', 'tool-bad-output'].includes(error.cause), label);
    } else {
      assert.deepEqual(result, line, label);
    }
  }
});

test('the status wait and the channel reach the simulator', sim, async () => {
  const silent = '00:11:22:AA:BB:20';
  assert.equal((await btprint.printFile(silent, RECEIPT, { tool: SIM, env: world('silent-printer.json') })).ms, 3800);
  assert.equal((await btprint.printFile(silent, RECEIPT, { tool: SIM, env: world('silent-printer.json'), statusWaitMs: 1000 })).ms,
    1800);
  const kitchen = '00:11:22:AA:BB:10';
  assert.equal((await btprint.printFile(kitchen, RECEIPT, { tool: SIM, env: world('sdp-query.json'), channel: 2 })).channel, 2);
  const { error } = await outcome(btprint.printFile(kitchen, RECEIPT, { tool: SIM, env: world('sdp-query.json'), channel: 3 }));
  assert.deepEqual([error.code, error.result.channel], ['BT_CHANNEL_FAIL', 3]);
});

test('scan and an LE print', sim, async () => {
  const env = world('le-printers.json');
  const printers = (await btprint.scan({ tool: SIM, env })).filter((d) => d.printer).map((d) => d.address);
  assert.deepEqual(printers, ['C0:11:22:33:44:10', 'C0:11:22:33:44:20']);
  const result = await btprint.printFile(printers[0], RECEIPT, { tool: SIM, env, transport: 'le', writeType: 'command' });
  assert.deepEqual([result.transport, result.writeType, 'channel' in result], ['le', 'command', false]);
  const { error } = await outcome(btprint.printFile('C0:11:22:33:44:30', RECEIPT, { tool: SIM, env, transport: 'le' }));
  assert.deepEqual([error.code, error.cause], ['BT_NOT_FOUND', 'printer-unreachable']);
});

test('auth and list', sim, async () => {
  assert.equal(await btprint.auth({ tool: SIM, env: world('permission-not-determined.json') }), 'notDetermined');
  assert.equal(await btprint.auth({ tool: SIM, env: world('permission-denied.json') }), 'denied');
  const printers = await btprint.listPrinters({ tool: SIM, env: world(null) });
  assert.deepEqual(printers.map((p) => p.address), ['00:11:22:AA:BB:CC', '00:11:22:AA:BB:02']);
});

test('a simulator refusing its world is a run without a line', sim, async (t) => {
  const { dir } = scripts(t);
  const broken = path.join(dir, 'broken.json');
  fs.writeFileSync(broken, '{"devices": [{"nmae": "typo"}]}');
  const { error } = await outcome(btprint.run(['auth'], { tool: SIM, env: cleanEnv({ VEXLO_SIM_WORLD: broken }) }));
  assert.equal(error.code, 'TOOL_NO_OUTPUT');
  assert.ok(error.detail.includes('status 2'), error.detail);
});
