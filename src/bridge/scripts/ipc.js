// Routes a message object to the shell. Pages talk to the shell directly, so every message goes
// straight to the transport.
const internals = window.__SHELL_INTERNALS__;
Object.defineProperty(internals, 'ipc', {
  value: Object.freeze((message) => internals.postMessage(message)),
});
