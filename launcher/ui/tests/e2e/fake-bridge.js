// Installed into the page before any page script: stands in for the launcher's bridge.
// It records every call, answers from a table the test controls, and can send events.
export function installFakeBridge(scenario) {
  const calls = [];
  const listeners = new Map();
  const replies = { ...scenario.replies };
  const held = [];
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));

  // A failure reaches the page as the launcher sends it: its text and its kind.
  const failure = (message, kind) => Object.freeze({ message, kind });
  const answer = (reply, resolve, reject) => {
    if ('err' in reply) reject(failure(reply.err, reply.kind ?? 'other'));
    else resolve(clone(reply.ok));
  };

  window.__fake = {
    calls,
    set(cmd, reply) {
      replies[cmd] = reply;
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(clone(payload));
    },
    listenerCount(event) {
      return (listeners.get(event) ?? []).length;
    },
    heldCount(cmd) {
      return held.filter((h) => h.cmd === cmd).length;
    },
    release(cmd, reply) {
      const i = held.findIndex((h) => h.cmd === cmd);
      if (i < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(i, 1);
      answer(reply, h.resolve, h.reject);
    },
  };

  window.__TM__ = {
    invoke(cmd, args) {
      const call = { cmd, args: clone(args ?? {}), at: Date.now(), answeredAt: null };
      calls.push(call);
      let reply = replies[cmd];
      if (Array.isArray(reply)) reply = reply.length > 1 ? reply.shift() : reply[0];
      if (reply === undefined) return Promise.reject(failure(`Command ${cmd} not found`, 'not_found'));
      return new Promise((resolve, reject) => {
        if (reply.hold) held.push({ cmd, resolve, reject });
        else
          setTimeout(() => {
            call.answeredAt = Date.now();
            answer(reply, resolve, reject);
          }, reply.delay ?? 0);
      });
    },
    listen(event, handler) {
      const list = listeners.get(event) ?? [];
      list.push(handler);
      listeners.set(event, list);
      return () => {
        const now = listeners.get(event) ?? [];
        listeners.set(event, now.filter((h) => h !== handler));
      };
    },
  };
}
