// Names the window and web view that show this page, so page code can address its own window.
(function() {
'use strict';
Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({label: __BC_VALUE_windowLabel__}),
    currentWebview: Object.freeze({label: __BC_VALUE_webviewLabel__}),
  }),
});
})();
