// Delivers an event from the shell to the listeners the page registered for it. The shell keeps
// the table in the global below up to date as listeners come and go.
Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: (eventData, ids) => {
    const table = window.__internal_unstable_listeners_object_id__ ?? {};
    const listeners = table[eventData.event] ?? {};
    for (const id of ids) {
      const listener = listeners[id];
      if (listener) {
        eventData.id = id;
        window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  },
});
