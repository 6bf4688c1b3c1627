'use strict';
// The shell's own page shown when a page is not there. It knows the cause, the address that
// failed, whether that address is the service's and the start page from its own query, draws
// the window's title bar and controls, and offers a retry of that address and the way back to
// the start page. Every window action goes through the page API, as the
// service's own title bar does.
(function() {
  const query = new URLSearchParams(location.search);
  const cause = query.get('cause');
  const otherSite = query.get('site') === 'other';

  // Only a web address is ever loaded from here, whatever the query says.
  const webAddress = (text) => {
    try {
      const url = new URL(text || '');
      return url.protocol === 'https:' || url.protocol === 'http:' ? url : null;
    } catch (error) {
      return null;
    }
  };
  const target = webAddress(query.get('url'));
  const home = webAddress(query.get('home'));
  const host = target ? target.host : 'The site';

  const serviceMessages = {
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
  // Another site's failure is that site's: named by its host, and tried again only on request.
  const otherMessages = {
    'no-connection': [
      `${host} could not be reached`,
      'Check the address and your network, then try again, or go back to Plovex.',
    ],
    'host-not-found': [
      `${host} could not be reached`,
      'Its address could not be found. Try again, or go back to Plovex.',
    ],
    'secure-connection': [
      `${host} could not be verified`,
      'Its identity could not be verified, so Brightcaster did not connect to it.',
    ],
    'service-error': [
      `${host} could not be reached`,
      'It gave no usable answer. Try again, or go back to Plovex.',
    ],
    'page-stopped': [
      'The page stopped unexpectedly',
      'Try again, or go back to Plovex.',
    ],
  };
  const closed = cause === 'page-closed';
  const messages = otherSite ? otherMessages : serviceMessages;
  const [title, advice] = closed ?
      ['The page closed itself', 'Brightcaster kept the window open for you.'] :
      messages[cause] || messages['no-connection'];
  document.getElementById('message').textContent = title;
  document.getElementById('advice').textContent = advice;
  document.getElementById('address').textContent = target ? target.href : '';

  // A page that closed itself would only close again: it gets no retry, just the start page.
  // The service's own failures keep only the retry; another site's get both.
  const retryButton = document.getElementById('retry');
  const homeButton = document.getElementById('home');
  if (closed) {
    retryButton.remove();
    homeButton.textContent = 'Load Plovex again';
  } else if (!otherSite) {
    homeButton.remove();
  }
  const buttons = [retryButton, homeButton].filter((button) => button.isConnected);
  retryButton.disabled = !target;
  homeButton.disabled = !home;

  // A press shows at once, for at least a moment and until the try has ended: a try that fails
  // the same way keeps this page, and only hears of it from the shell.
  const minimumBusyMs = 500;
  let busySince = null;
  const idleTexts = new Map(buttons.map((button) => [button, button.textContent]));
  const attempt = (button, address) => {
    if (!address || busySince !== null) return;
    busySince = performance.now();
    button.textContent = 'Trying again\u2026';
    for (const each of buttons) each.disabled = true;
    // Replacing keeps this page out of the history, so the service finds it as on a first load.
    location.replace(address.href);
  };
  document.addEventListener('shell-attempt-ended', () => {
    if (busySince === null) return;
    const left = Math.max(0, minimumBusyMs - (performance.now() - busySince));
    setTimeout(() => {
      busySince = null;
      for (const [button, text] of idleTexts) button.textContent = text;
      retryButton.disabled = !target;
      homeButton.disabled = !home;
    }, left);
  });
  const primary = closed ? () => attempt(homeButton, home) : () => attempt(retryButton, target);
  retryButton.addEventListener('click', () => attempt(retryButton, target));
  homeButton.addEventListener('click', () => attempt(homeButton, home));
  // The window's back keys lead where this page's way back does: to the service, where it
  // offers that. There is nothing ahead of this page, so forward does nothing here.
  const modifiers = (event) => event.ctrlKey || event.altKey || event.metaKey || event.shiftKey;
  const isBack = (event) => event.key === 'BrowserBack' ? !modifiers(event) :
      event.key === 'ArrowLeft' && event.altKey && !event.ctrlKey && !event.metaKey &&
          !event.shiftKey;
  document.addEventListener('keydown', (event) => {
    const reload = event.key === 'F5' ||
        (event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === 'r');
    if (isBack(event)) {
      event.preventDefault();
      if (homeButton.isConnected) attempt(homeButton, home);
      return;
    }
    if (!reload) return;
    event.preventDefault();
    primary();
  });

  const shell = window.__SHELL__;
  const current = shell ? shell.window.getCurrentWindow() : null;
  const act = (name) => {
    if (current) current[name]().catch(() => {});
  };
  document.getElementById('minimize').addEventListener('click', () => act('minimize'));
  document.getElementById('maximize').addEventListener('click', () => act('toggleMaximize'));
  document.getElementById('close').addEventListener('click', () => act('close'));

  // The title bar moves the window from the press on, as the service's own title bar does, so
  // the window follows the pointer from its first motion; a second press of a double press
  // maximises or restores it instead. A maximised window starts its move only once the pointer
  // has moved: the window manager would take a move begun at the first press as the end of the
  // maximised state, and swallow the second press of a double one. Its buttons keep their clicks.
  const doublePressMs = 400;
  const dragThreshold = 3;
  let lastPress = -Infinity;
  let pressedAt = null;
  document.getElementById('titlebar').addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    event.preventDefault();
    pressedAt = null;
    if (event.detail === 2 || event.timeStamp - lastPress < doublePressMs) {
      lastPress = -Infinity;
      act('toggleMaximize');
      return;
    }
    lastPress = event.timeStamp;
    if (document.body.classList.contains('maximized')) {
      pressedAt = {x: event.screenX, y: event.screenY};
    } else {
      act('startDragging');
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
