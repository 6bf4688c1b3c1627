'use strict';
// Lets a page mark elements as handles that move the frameless window. A left press on a drag
// region starts a window move; a double press asks for maximize or restore.
//   data-shell-drag-region="" or "true": only a press on the element itself
//   data-shell-drag-region="deep": a press anywhere inside the element
//   data-shell-drag-region="false": never here or inside, whatever the ancestors say
// Clickable elements keep their clicks unless they carry the attribute themselves.
const attribute = 'data-shell-drag-region';
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
const clickableRoles = new Set([
  'button',
  'link',
  'menuitem',
  'tab',
  'checkbox',
  'radio',
  'switch',
  'option',
]);

function isClickable(element) {
  if (clickableTags.has(element.tagName.toUpperCase())) {
    return true;
  }
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') {
    return true;
  }
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') {
    return true;
  }
  return clickableRoles.has(element.getAttribute('role'));
}

// Walks from the press target outwards; the first element with a say decides.
function startsDrag(path) {
  for (let index = 0; index < path.length; index++) {
    const element = path[index];
    if (!(element instanceof HTMLElement)) {
      continue;
    }
    const value = element.getAttribute(attribute);
    if (value === null) {
      if (isClickable(element)) {
        return false;
      }
      continue;
    }
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      return index === 0;
    }
  }
  return false;
}

document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
        return;
      }
      if (!startsDrag(event.composedPath())) {
        return;
      }
      // No text selection or focus change, and no later document or window listener sees it.
      event.preventDefault();
      event.stopImmediatePropagation();
      // Not awaited: a refusal (the toggle is not granted to every page) is left to the engine's
      // unhandled-rejection report.
      window.__SHELL_INTERNALS__.invoke(
          event.detail === 2 ? 'plugin:window|internal_toggle_maximize' :
                               'plugin:window|start_dragging',
      );
    },
    {capture: false, passive: false},
);
