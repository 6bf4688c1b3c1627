// The web view's own line to the shell: a frozen global `ipc` whose postMessage hands one text to
// the script-message handler "ipc". It is installed first, so every later script can rely on it.
(function() {
'use strict';
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: (message) => window.webkit.messageHandlers.ipc.postMessage(message),
  }),
});
})();
