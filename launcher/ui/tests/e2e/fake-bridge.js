// The page's bridge in the browser suites: the real injected script
// (webshell/core/page_bridge.js, read from its source file) over a fake native
// message channel. The page therefore gets answers, failures and events in the
// one shape the real window gives them. The launcher's and the setup's suites
// both use it.
import { readFileSync } from 'node:fs';

const SCRIPT = new URL('../../../../webshell/core/page_bridge.js', import.meta.url);

/** The text of the script the windows inject at document start. */
export function bridgeScript() {
  return readFileSync(SCRIPT, 'utf8');
}

/**
 * Gives `page` the bridge before any page script: the fake channel answering
 * `replies`, then the real script on top of it. Without `replies` there is no
 * channel, as in a browser outside the program: the script then offers nothing.
 */
export async function addBridge(page, replies) {
  if (replies) await page.addInitScript(installFakeChannel, { replies });
  await page.addInitScript({ content: bridgeScript() });
}

/**
 * Runs in the page (or any global with `window`) before the bridge script: stands in
 * for the program's message handler "tmBridge". It takes each call's JSON text, records
 * the call and answers the text the program would send, from a table of replies per
 * command: `{ ok: value }`, `{ err: text, kind, service, area, reason, details }` (kind
 * "other" when left out; the others only when given),
 * `{ hold: true }` (answered later with `release`), `delay` in ms, `events` sent the
 * moment the call arrives (`[[name, payload], ...]`), or a list of those taken in turn
 * (the last one stays). A command without a reply is answered as the
 * program answers an unknown one. `window.__fake` lets a test look and steer; `emit`
 * delivers an event as the program does, through the script's dispatcher.
 *
 * As the program, the channel keeps the network's last "network-state" and each service's
 * last "service-state" and sends them all again, the oldest first, when a page makes its
 * ready call ("main_ready"), also to a page loaded again in the same tab.
 */
export function installFakeChannel(scenario) {
  const calls = [];
  const replies = { ...scenario.replies };
  const held = [];
  // Each service part's last word, by "service/area"; kept for a page loaded again.
  const STATES_KEY = '__fakeServiceStates';
  const states = new Map(JSON.parse(window.sessionStorage?.getItem(STATES_KEY) ?? '[]'));
  const NETWORK_KEY = '__fakeNetworkState';

  // As the program writes it: service, area, reason and details only when the failure has them.
  const answerText = (reply) => {
    if (!('err' in reply)) return JSON.stringify({ ok: true, value: reply.ok === undefined ? null : reply.ok });
    const failure = { message: reply.err, kind: reply.kind ?? 'other' };
    for (const key of ['service', 'area', 'reason', 'details']) if (reply[key]) failure[key] = reply[key];
    return JSON.stringify({ ok: false, failure });
  };

  const handler = {
    postMessage(text) {
      const message = JSON.parse(text);
      const call = { cmd: message.cmd, args: message.args ?? null, at: Date.now() };
      if (message.bytes) call.bytes = message.bytes;
      calls.push(call);
      let reply = replies[message.cmd];
      if (Array.isArray(reply)) reply = reply.length > 1 ? reply.shift() : reply[0];
      if (reply === undefined) reply = { err: `Command ${message.cmd} not found`, kind: 'not_found' };
      // Events the program sends the moment the call arrives, before it answers.
      for (const [event, payload] of reply.events ?? []) window.__fake.emit(event, payload);
      if (message.cmd === 'main_ready') {
        const network = window.sessionStorage?.getItem(NETWORK_KEY);
        if (network) window.__fake.emit('network-state', JSON.parse(network));
        for (const state of [...states.values()]) window.__fake.emit('service-state', state);
      }
      return new Promise((resolve) => {
        if (reply.hold) held.push({ cmd: message.cmd, resolve });
        else setTimeout(() => resolve(answerText(reply)), reply.delay ?? 0);
      });
    },
  };
  window.webkit = { messageHandlers: { tmBridge: handler } };

  window.__fake = {
    calls,
    set(cmd, reply) {
      replies[cmd] = reply;
    },
    emit(event, payload) {
      if (event === 'service-state' && payload) {
        // Kept in the order they happened, as the program sends them again.
        const key = `${payload.service}/${payload.area ?? ''}`;
        states.delete(key);
        states.set(key, payload);
        window.sessionStorage?.setItem(STATES_KEY, JSON.stringify([...states]));
      }
      if (event === 'network-state') window.sessionStorage?.setItem(NETWORK_KEY, JSON.stringify(payload));
      // As the program's event script: name and payload travel as JSON texts.
      window.__TM__._dispatch(String(event), JSON.stringify(payload === undefined ? null : payload));
    },
    heldCount(cmd) {
      return held.filter((h) => h.cmd === cmd).length;
    },
    release(cmd, reply) {
      const i = held.findIndex((h) => h.cmd === cmd);
      if (i < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(i, 1);
      h.resolve(answerText(reply));
    },
  };
}
