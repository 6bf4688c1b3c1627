'use strict';
// Lets the page API forget a listener locally as soon as the page stops listening, without
// waiting for the shell to confirm.
Object.defineProperty(window, '__SHELL_EVENT_INTERNALS__', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const table = window.__internal_unstable_listeners_object_id__;
      if (!table || !Object.hasOwn(table, event)) {
        return;
      }
      const listener = table[event][eventId];
      delete table[event][eventId];
      if (listener) {
        window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
      }
    },
  }),
});
