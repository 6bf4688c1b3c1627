// The web view's own line to the shell: a frozen global `ipc` whose postMessage hands one text to
// the script-message handler "ipc". The handler lives in the bridge's own script world, out of
// page code's reach, so the text goes there as a DOM event and is passed on unchanged. It is
// installed first, so every later script can rely on it.
(function() {
'use strict';
// Taken before page code runs, so a page that replaces them cannot cut its own bridge.
const dispatchEvent = EventTarget.prototype.dispatchEvent;
const CustomEventType = CustomEvent;
const toText = String;
const target = document;

Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: (message) => {
      const detail = 'post:' + toText(message);
      dispatchEvent.call(target, new CustomEventType('__shell_bridge_request__', {detail}));
    },
  }),
});
})();
