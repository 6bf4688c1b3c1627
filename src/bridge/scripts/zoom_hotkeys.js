// Ctrl (or Cmd) with "+", "-" or "0" zooms the page in, out or back to 100 %.
(function() {
'use strict';
const step = 0.2;
const smallest = 0.2;
const largest = 10;
let zoom = 1;

window.addEventListener('keydown', (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) {
    return;
  }
  let next;
  if (event.key === '+' || event.key === '=') {
    next = zoom + step;
  } else if (event.key === '-') {
    next = zoom - step;
  } else if (event.key === '0') {
    next = 1;
  } else {
    return;
  }
  event.preventDefault();
  // Rounded so repeated steps land on the same values in both directions.
  zoom = Math.min(largest, Math.max(smallest, Math.round(next * 10) / 10));
  window.__SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', {value: zoom});
});
})();
