// Page access to the window state store, hung on the page API when the page has one.
(function() {
'use strict';
if (!window.__SHELL__) {
  return;
}
const internals = window.__SHELL_INTERNALS__;
const call = (command, args) => internals.invoke(`plugin:window-state|${command}`, args);

// Which aspects of a window to save or restore; combine with |. An omitted value means ALL.
const StateFlags = Object.freeze({
  SIZE: 1,
  POSITION: 2,
  MAXIMIZED: 4,
  VISIBLE: 8,
  DECORATIONS: 16,
  FULLSCREEN: 32,
  ALL: 63,
});

const windowState = Object.freeze({
  StateFlags,
  filename: () => call('filename'),
  restoreState: (label, flags) => call('restore_state', {label, flags}),
  restoreStateCurrent: (flags) =>
      call('restore_state', {label: internals.metadata.currentWindow.label, flags}),
  saveWindowState: (flags) => call('save_window_state', {flags}),
});

Object.defineProperty(window, '__SHELL_PLUGIN_WINDOW_STATE__', {value: windowState});
Object.defineProperty(window.__SHELL__, 'windowState', {value: windowState, enumerable: true});
})();
