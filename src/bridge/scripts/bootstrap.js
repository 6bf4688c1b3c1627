// Marks the page as hosted by the shell and creates the bridge object the other scripts fill in.
// Properties are defined without attributes, so a page can neither replace nor delete them.
(function() {
'use strict';
Object.defineProperty(window, 'isShell', {value: true});
if (!('__SHELL_INTERNALS__' in window)) {
  const internals = {};
  Object.defineProperty(internals, 'plugins', {value: {}});
  Object.defineProperty(window, '__SHELL_INTERNALS__', {value: internals});
}
})();
