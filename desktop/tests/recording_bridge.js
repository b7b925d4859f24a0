// A stand-in for the shell's window.__BROVASK_BRIDGE__ that records every call
// and answers from a table of handlers (command → function of the arguments).
export function install_recording_bridge(answers = {}) {
  const calls = [];
  const listeners = new Map();
  let next_id = 1;
  const bridge = {
    calls,
    async invoke(command, args) {
      calls.push({ command, args: structuredClone(args) });
      const answer = answers[command];
      if (typeof answer === 'function') return answer(args);
      return answer === undefined ? null : structuredClone(answer);
    },
    async listen(event, handler) {
      const id = next_id++;
      listeners.set(id, { event, handler });
      calls.push({ command: 'listen', args: { event } });
      return () => listeners.delete(id);
    },
    // Delivers an event as the shell does: the handler gets {event, id, payload}.
    emit(event, payload) {
      for (const [id, l] of listeners) if (l.event === event) l.handler({ event, id, payload });
    },
    listener_count(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
    convertFileSrc(path) {
      return `asset://localhost${path}`;
    },
  };
  window.__BROVASK_BRIDGE__ = bridge;
  return bridge;
}
