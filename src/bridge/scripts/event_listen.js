// Enters one page listener in the table that event delivery reads (event_registry.js): the
// event's name, the id the shell gave the listener and the page's callback for it.
(function () {
  const table = (window.__internal_unstable_listeners_object_id__ ??= {});
  (table[__BC_VALUE_event__] ??= {})[__BC_VALUE_eventId__] = {handlerId: __BC_VALUE_handlerId__};
})();
