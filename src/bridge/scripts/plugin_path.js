'use strict';
// Separators of file paths on this system, for page code that builds paths itself.
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: Object.freeze({sep: __BC_VALUE_sep__, delimiter: __BC_VALUE_delimiter__}),
});
