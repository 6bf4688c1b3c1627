'use strict';
// The shell's own page shown when the service's page is not there. It knows the cause and the
// address that failed from its own query, draws the window's title bar and controls, and
// offers a retry of that address. Every window action goes through the page API, as the
// service's own title bar does.
(function() {
  const messages = {
    'no-connection': [
      'No connection',
      'Brightcaster cannot connect to the service. Check your network; it will try again by itself.',
    ],
    'host-not-found': [
      'Service not found',
      'The service\u2019s address could not be found. Brightcaster will try again by itself.',
    ],
    'secure-connection': [
      'Secure connection failed',
      'The service\u2019s identity could not be verified, so Brightcaster did not connect.',
    ],
    'service-error': [
      'The service answered with an error',
      'This is usually brief. Brightcaster will try again by itself.',
    ],
    'page-stopped': [
      'The page stopped unexpectedly',
      'Brightcaster will load it again by itself.',
    ],
  };

  const query = new URLSearchParams(location.search);
  const [title, advice] = messages[query.get('cause')] || messages['no-connection'];
  document.getElementById('message').textContent = title;
  document.getElementById('advice').textContent = advice;

  // Only a web address is ever retried, whatever the query says.
  let target = null;
  try {
    const url = new URL(query.get('url') || '');
    if (url.protocol === 'https:' || url.protocol === 'http:') target = url.href;
  } catch (error) {
    target = null;
  }
  document.getElementById('address').textContent = target || '';

  const retryButton = document.getElementById('retry');
  const retry = () => {
    // Replacing keeps this page out of the history, so the service finds it as on a first load.
    if (target) location.replace(target);
  };
  retryButton.disabled = !target;
  retryButton.addEventListener('click', retry);
  document.addEventListener('keydown', (event) => {
    const reload = event.key === 'F5' ||
        (event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === 'r');
    if (!reload) return;
    event.preventDefault();
    retry();
  });

  const shell = window.__SHELL__;
  const current = shell ? shell.window.getCurrentWindow() : null;
  const act = (name) => {
    if (current) current[name]().catch(() => {});
  };
  document.getElementById('minimize').addEventListener('click', () => act('minimize'));
  document.getElementById('maximize').addEventListener('click', () => act('toggleMaximize'));
  document.getElementById('close').addEventListener('click', () => act('close'));

  // The title bar moves the window when the pointer is dragged on it and maximises or restores
  // it on a double press, except on its buttons. The move starts only once the pointer has
  // moved: a window manager that takes the pointer for a move at the first press can swallow
  // the second press of a double one.
  const doublePressMs = 400;
  const dragThreshold = 3;
  let lastPress = -Infinity;
  let pressedAt = null;
  document.getElementById('titlebar').addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    event.preventDefault();
    if (event.detail === 2 || event.timeStamp - lastPress < doublePressMs) {
      lastPress = -Infinity;
      pressedAt = null;
      act('toggleMaximize');
    } else {
      lastPress = event.timeStamp;
      pressedAt = {x: event.screenX, y: event.screenY};
    }
  });
  document.addEventListener('mousemove', (event) => {
    if (!pressedAt || !(event.buttons & 1)) {
      pressedAt = null;
      return;
    }
    if (Math.abs(event.screenX - pressedAt.x) + Math.abs(event.screenY - pressedAt.y) <
        dragThreshold) {
      return;
    }
    pressedAt = null;
    act('startDragging');
  });
  document.addEventListener('mouseup', () => {
    pressedAt = null;
  });

  // A maximised window fills the work area; that is all the page needs to pick the icon.
  const showState = () => {
    const maximized = window.outerWidth >= screen.availWidth &&
        window.outerHeight >= screen.availHeight;
    document.body.classList.toggle('maximized', maximized);
    document.getElementById('maximize').title = maximized ? 'Restore' : 'Maximise';
  };
  addEventListener('resize', showState);
  showState();
})();
