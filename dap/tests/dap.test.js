// marlun-dap driven by the Debug Adapter Protocol's own test client.
//   MARLUN_DAP=<path of marlun-dap> node --test dap/tests/
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, describe, beforeEach, afterEach } = require('node:test');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ADAPTER = process.env.MARLUN_DAP;
if (!ADAPTER) {
  throw new Error('set MARLUN_DAP to the marlun-dap executable');
}
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'marlun-dap-'));

// Writes a script of the given lines to a file of its own; line k of the array is line k + 1.
function script(name, lines) {
  const file = path.join(scratch, name + '.mrl');
  fs.writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

function startClient() {
  const client = new DebugClient(ADAPTER, '--stdio', 'marlun');
  client.defaultTimeout = 20000;
  return client.start().then(() => client);
}

// Launches a script, sets breakpoints once the adapter is ready, and starts the run.
async function launch(client, program, breakpoints = [], extra = {}) {
  const configured = client.waitForEvent('initialized').then(async () => {
    const response = await client.setBreakpointsRequest({
      source: { path: program },
      breakpoints,
    });
    await client.configurationDoneRequest();
    return response;
  });
  await client.launch({ program, ...extra });
  return configured;
}

async function stoppedAt(client, reason) {
  const event = await client.waitForEvent('stopped');
  assert.equal(event.body.reason, reason);
  const trace = await client.stackTraceRequest({ threadId: 1 });
  return trace.body.stackFrames;
}

async function variablesOf(client, reference) {
  const response = await client.variablesRequest({ variablesReference: reference });
  return Object.fromEntries(response.body.variables.map((v) => [v.name, v.value]));
}

// Every scope of a frame, by name, with its variables.
async function scopesOf(client, frameId) {
  const response = await client.scopesRequest({ frameId });
  const scopes = {};
  for (const scope of response.body.scopes) {
    scopes[scope.name] = await variablesOf(client, scope.variablesReference);
  }
  return scopes;
}

function collectOutput(client) {
  const seen = [];
  client.on('output', (event) => seen.push(event.body));
  return seen;
}

describe('marlun-dap', () => {
  let client;
  beforeEach(async () => {
    client = await startClient();
  });
  afterEach(async () => {
    await client.stop();
  });

  test('a breakpoint in a function shows the calls and what each sees', async () => {
    const program = script('scopes', [
      'var total = 10',
      'var n = 99',
      'def addup n',
      '    set inner = total + n',
      '    return inner',
      'end',
      'def outer total',
      '    set r = call addup 5',
      '    print r',
      'end',
      'call outer 1',
    ]);
    const output = client.assertOutput('stdout', '6\n');
    const [answer] = await Promise.all([launch(client, program, [{ line: 4 }]),
      stoppedAt(client, 'breakpoint').then(async (frames) => {
        assert.deepEqual(frames.map((f) => [f.name, f.line]), [
          ['addup (called at line 8)', 4],
          ['outer (called at line 11)', 8],
          ['top level', 11],
        ]);
        const scopes = await scopesOf(client, frames[0].id);
        assert.deepEqual(scopes['Locals'], { n: '5' });
        assert.deepEqual(scopes['From outer, called at line 11'], { total: '1' });
        assert.deepEqual(scopes['Shadowed'], { 'total (globals)': '10', 'n (globals)': '99' });
        // The caller's frame sees its own total; the top level sees the globals.
        const outer = await scopesOf(client, frames[1].id);
        assert.deepEqual(outer['Locals'], { total: '1' });
        const top = await scopesOf(client, frames[2].id);
        assert.deepEqual(top['Globals'], { total: '10', n: '99' });
        await client.continueRequest({ threadId: 1 });
      })]);
    assert.equal(answer.body.breakpoints[0].verified, true);
    await output;
  });

  test('breakpoints move to the next line with a statement', async () => {
    const program = script('moved', ['var a = 1', '', '# a comment', 'end', 'print a']);
    const stopped = stoppedAt(client, 'breakpoint');
    const answer = await launch(client, program, [{ line: 2 }, { line: 9 }]);
    assert.deepEqual(answer.body.breakpoints.map((b) => [b.verified, b.line]),
      [[true, 5], [false, 9]]);
    const frames = await stopped;
    assert.equal(frames[0].line, 5);
    await client.continueRequest({ threadId: 1 });
  });

  test('step in, over and out across recursion', async () => {
    const program = script('fact', [
      'def fact n',
      '    if n < 2',
      '        return 1',
      '    end',
      '    set m = n - 1',
      '    set r = call fact m',
      '    set p = n * r',
      '    return p',
      'end',
      'set x = call fact 3',
      'print x',
    ]);
    const stops = [];
    const where = async (reason) => {
      const frames = await stoppedAt(client, reason);
      stops.push([frames[0].line, frames.length]);
    };
    let stop = where('entry');
    await launch(client, program, [], { stopOnEntry: true });
    await stop;
    for (const [request, reason] of [
      ['def', null], // the def line itself is a statement: step over it first
      ['stepIn', 'step'], ['next', 'step'], ['next', 'step'], ['stepIn', 'step'],
      ['stepOut', 'step'], ['next', 'step'], ['next', 'step'],
    ]) {
      if (request === 'def') {
        stop = where('step');
        await client.nextRequest({ threadId: 1 });
        await stop;
        continue;
      }
      stop = where(reason);
      await client.send(request, { threadId: 1 });
      await stop;
    }
    assert.deepEqual(stops, [
      [1, 1], // the def
      [10, 1], // set x = call fact 3
      [2, 2], // into fact 3
      [5, 2],
      [6, 2],
      [2, 3], // into fact 2
      [7, 2], // out again: after the call returned
      [8, 2],
      [11, 1], // back at the top level
    ]);
    const output = client.assertOutput('stdout', '6\n');
    await client.continueRequest({ threadId: 1 });
    await output;
  });

  test('a while line stops on every pass', async () => {
    const program = script('loop', ['var i = 0', 'while i < 3', '    set i = i + 1', 'end',
      'print i']);
    let stop = stoppedAt(client, 'entry');
    await launch(client, program, [], { stopOnEntry: true });
    const lines = [(await stop)[0].line];
    const exited = client.waitForEvent('exited');
    for (let k = 0; k < 8; ++k) {
      stop = stoppedAt(client, 'step');
      await client.nextRequest({ threadId: 1 });
      lines.push((await stop)[0].line);
    }
    assert.deepEqual(lines, [1, 2, 3, 2, 3, 2, 3, 2, 5]);
    await client.continueRequest({ threadId: 1 });
    assert.equal((await exited).body.exitCode, 0);
  });

  test('conditions, hit counts and log messages', async () => {
    const program = script('counting', ['var i = 0', 'while i < 10', '    set i = i + 1',
      'end', 'print i']);
    const cases = [
      [{ line: 3, condition: 'i == 4' }, '4'],
      [{ line: 3, hitCondition: '3' }, '2'],
      [{ line: 3, condition: 'i > 2', hitCondition: '% 3' }, '5'],
    ];
    for (const [breakpoint, expected] of cases) {
      const other = await startClient();
      try {
        const stopped = stoppedAt(other, 'breakpoint');
        await launch(other, program, [breakpoint]);
        const frames = await stopped;
        const value = await other.evaluateRequest({ expression: 'i', frameId: frames[0].id,
          context: 'watch' });
        assert.equal(value.body.result, expected, JSON.stringify(breakpoint));
        await other.continueRequest({ threadId: 1 });
      } finally {
        await other.stop();
      }
    }
    // A log message stops nothing and arrives in order with what the script prints.
    const seen = collectOutput(client);
    const exited = client.waitForEvent('exited');
    await launch(client, script('logging', ['print one', 'var x = 2', 'print three']),
      [{ line: 3, logMessage: 'x is {x}, twice {x * 2}' }]);
    await exited;
    assert.deepEqual(seen.map((o) => [o.category, o.output]),
      [['stdout', 'one\n'], ['console', 'x is 2, twice 4\n'], ['stdout', 'three\n']]);
  });

  test('evaluate reads without changing anything; setVariable changes what the script sees',
    async () => {
      const program = script('watch', [
        'var a = 3',
        'list items',
        'push items 7',
        'push items 8',
        'def f',
        '    print "f ran"',
        '    return 5',
        'end',
        'print a',
        'at 0 items first',
        'print first',
      ]);
      const output = collectOutput(client);
      const stopped = stoppedAt(client, 'breakpoint');
      await launch(client, program, [{ line: 9 }]);
      const [frame] = await stopped;
      const evaluate = async (expression) => (await client.evaluateRequest({
        expression, frameId: frame.id, context: 'watch' })).body;
      assert.equal((await evaluate('a * 2 + 1')).result, '7');
      assert.equal((await evaluate('a < 5')).result, '1');
      assert.equal((await evaluate('nosuch')).result, '"nosuch"');
      // A watch has no calls and stores nothing.
      assert.equal((await evaluate('call f')).result, '"f"');
      assert.equal((await evaluate('set a = 9')).result, '9');
      assert.equal((await evaluate('a')).result, '3');
      const list = await evaluate('items');
      assert.equal(list.result, '[List size: 2]');
      assert.equal(list.indexedVariables, 2);
      assert.deepEqual(await variablesOf(client, list.variablesReference), { 0: '7', 1: '8' });
      await assert.rejects(client.evaluateRequest({ expression: '"x" * 100000000',
        frameId: frame.id, context: 'watch' }));

      const scopes = await client.scopesRequest({ frameId: frame.id });
      const globals = scopes.body.scopes[0].variablesReference;
      const set = await client.setVariableRequest({ variablesReference: globals, name: 'a',
        value: '40 + 2' });
      assert.equal(set.body.value, '42');
      const listed = (await client.variablesRequest({ variablesReference: globals })).body
        .variables.find((v) => v.name === 'items');
      await client.setVariableRequest({ variablesReference: listed.variablesReference,
        name: '0', value: 'seven' });
      const exited = client.waitForEvent('exited');
      await client.continueRequest({ threadId: 1 });
      await exited;
      assert.equal(output.filter((o) => o.category === 'stdout').map((o) => o.output).join(''),
        '42\nseven\n');
    });

  test('input takes its line from the debug console', async () => {
    const program = script('ask', ['print "name?"', 'input name', 'set greeting = "hello " + name',
      'print greeting']);
    const waiting = client.assertOutput('console', 'The script waits for a line');
    const greeted = client.assertOutput('stdout', 'name?\nhello Ada\n');
    await launch(client, program);
    await waiting;
    await client.evaluateRequest({ expression: 'Ada', context: 'repl' });
    await greeted;
  });

  test('input from a file, and the exit code', async () => {
    const program = script('echo', ['input a', 'input b', 'print b', 'print a']);
    const input = path.join(scratch, 'echo.in');
    fs.writeFileSync(input, 'first\r\nsecond\n');
    const exited = client.waitForEvent('exited');
    const printed = client.assertOutput('stdout', 'second\nfirst\n');
    await launch(client, program, [], { stdin: input });
    await printed;
    assert.equal((await exited).body.exitCode, 0);
  });

  test('pause and terminate an endless loop', async () => {
    const program = script('endless', ['var x = 0', 'while 1 == 1', '    set x = x + 1', 'end']);
    await launch(client, program);
    await new Promise((resolve) => setTimeout(resolve, 200));
    const stopped = stoppedAt(client, 'pause');
    await client.pauseRequest({ threadId: 1 });
    const frames = await stopped;
    assert.ok([2, 3].includes(frames[0].line));
    const x = Number((await client.evaluateRequest({ expression: 'x', frameId: frames[0].id,
      context: 'hover' })).body.result);
    assert.ok(x > 0);
    // A pause while stopped already does not stop the run again once it goes on.
    await client.pauseRequest({ threadId: 1 });
    let stoppedAgain = false;
    client.on('stopped', () => { stoppedAgain = true; });
    await client.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(stoppedAgain, false);
    const terminated = client.waitForEvent('terminated');
    await client.terminateRequest({});
    await terminated;
  });

  test('terminate while the script waits for input', async () => {
    const program = script('waiting', ['input line', 'print line']);
    const waiting = client.assertOutput('console', 'The script waits for a line');
    await launch(client, program);
    await waiting;
    const terminated = client.waitForEvent('terminated');
    await client.terminateRequest({});
    await terminated;
  });

  test('requests out of place are refused and the session goes on', async () => {
    await client.initializeRequest();
    await assert.rejects(client.stackTraceRequest({ threadId: 1 }), /not stopped/);
    await assert.rejects(client.send('noSuchRequest', {}), /unknown request/);
    await assert.rejects(client.launchRequest({ program: path.join(scratch, 'missing.mrl') }),
      /Could not open file/);
    await assert.rejects(client.launchRequest({}), /unusable arguments/);
    const threads = await client.threadsRequest();
    assert.equal(threads.body.threads.length, 1);
  });
});

// Raw bytes that frame no request: each gets an error response, and the adapter answers the
// request after them.
test('malformed messages get protocol errors and never end the adapter', async () => {
  const adapter = childProcess.spawn(ADAPTER, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  let received = '';
  const messages = [];
  adapter.stdout.on('data', (chunk) => {
    received += chunk.toString('utf8');
    for (;;) {
      const match = /^Content-Length: (\d+)\r\n\r\n/.exec(received);
      if (!match || received.length < match[0].length + Number(match[1])) {
        break;
      }
      messages.push(JSON.parse(received.substr(match[0].length, Number(match[1]))));
      received = received.substr(match[0].length + Number(match[1]));
    }
  });
  const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  adapter.stdin.write(frame('{not json'));
  adapter.stdin.write('X-Nothing: 1\r\n\r\n');
  adapter.stdin.write(frame('[1, 2]'));
  adapter.stdin.write(frame('{"type": "event", "seq": 4}'));
  adapter.stdin.write(frame('{"type": "request", "seq": 5, "command": "launch", "arguments": 3}'));
  adapter.stdin.write(frame('{"type": "request", "seq": 6, "command": "launch", ' +
    '"arguments": {"program": 42}}'));
  adapter.stdin.write(frame('{"type": "request", "seq": 7, "command": "initialize"}'));
  const deadline = Date.now() + 10000;
  while (!messages.some((m) => m.request_seq === 7) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const failures = messages.filter((m) => m.type === 'response' && !m.success);
  assert.equal(failures.length, 6, JSON.stringify(messages));
  assert.deepEqual(failures.slice(4).map((m) => m.request_seq), [5, 6]);
  const answer = messages.find((m) => m.request_seq === 7);
  assert.equal(answer.success, true);
  assert.equal(answer.body.supportsConfigurationDoneRequest, true);
  adapter.stdin.end();
  const code = await new Promise((resolve) => adapter.on('exit', resolve));
  assert.equal(code, 0);
});
