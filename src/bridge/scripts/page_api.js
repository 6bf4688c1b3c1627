// The page API: thin wrappers that name shell commands, grouped by the command set they address.
// A method that needs the shell sends "plugin:<set>|<command>" with an argument object; whatever
// a page can work out by itself is computed here.
var __SHELL_IIFE__ = (function() {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;

  // `mocks` can swap this out so page tests run without a shell.
  let send = (cmd, args, options) => internals.invoke(cmd, args, options);
  const invoke = (cmd, args = {}, options) => send(cmd, args, options);
  const call = (plugin, command, args = {}) => invoke(`plugin:${plugin}|${command}`, args);

  const core = {
    invoke,
    transformCallback: (callback, once = false) => internals.transformCallback(callback, once),
    convertFileSrc: (filePath, protocol = 'asset') => internals.convertFileSrc(filePath, protocol),
    isShell: () => window.isShell === true,
  };

  const mocks = {
    mockIPC(handler) { send = (cmd, args) => Promise.resolve().then(() => handler(cmd, args)); },
    clearMocks() { send = (cmd, args, options) => internals.invoke(cmd, args, options); },
  };

  class LogicalSize {
    constructor(width, height) { Object.assign(this, {type: 'Logical', width, height}); }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
  }
  class PhysicalSize {
    constructor(width, height) { Object.assign(this, {type: 'Physical', width, height}); }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
  }
  class LogicalPosition {
    constructor(x, y) { Object.assign(this, {type: 'Logical', x, y}); }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
  }
  class PhysicalPosition {
    constructor(x, y) { Object.assign(this, {type: 'Physical', x, y}); }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
  }
  const dpi = {LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition};

  const app = {
    getName: () => call('app', 'name'),
    getVersion: () => call('app', 'version'),
    getIdentifier: () => call('app', 'identifier'),
  };

  function unlisten(event, eventId) {
    window.__SHELL_EVENT_INTERNALS__.unregisterListener(event, eventId);
    return call('event', 'unlisten', {event, eventId});
  }
  // Resolves to a function that stops listening.
  function listen(event, handler, options = {}) {
    const handlerId = internals.transformCallback(handler);
    const target = options.target ?? {kind: 'Any'};
    return call('event', 'listen', {event, target, handler: handlerId})
        .then(
            (eventId) => () => unlisten(event, eventId),
            (reason) => {
              internals.unregisterCallback(handlerId);
              throw reason;
            },
        );
  }
  function once(event, handler, options) {
    const listening = listen(
        event,
        (eventData) => {
          listening.then((stop) => stop());
          return handler(eventData);
        },
        options,
    );
    return listening;
  }
  const event = {
    listen,
    once,
    emit: (name, payload) => call('event', 'emit', {event: name, payload}),
  };

  const image = {
    fromBytes: (bytes) => call('image', 'from_bytes', {bytes}),
    fromPath: (path) => call('image', 'from_path', {path}),
    size: (rid) => call('image', 'size', {rid}),
  };

  const menu = {
    create: (kind, options = {}) => call('menu', 'new', {kind, options}),
    popup: (rid, kind, windowLabel) => call('menu', 'popup', {rid, kind, window: windowLabel}),
  };

  const tray = {
    create: (options = {}) => call('tray', 'new', {options}),
    getById: (id) => call('tray', 'get_by_id', {id}),
    removeById: (id) => call('tray', 'remove_by_id', {id}),
  };

  // Path arithmetic is local; only the user's directories need the shell.
  const separators = () => internals.plugins.path;
  function normalize(filePath) {
    const {sep} = separators();
    const absolute = filePath.startsWith(sep);
    const parts = [];
    for (const part of filePath.split(sep)) {
      if (part === '' || part === '.') {
        continue;
      }
      if (part === '..' && parts.length > 0 && parts[parts.length - 1] !== '..') {
        parts.pop();
      } else if (part !== '..' || !absolute) {
        parts.push(part);
      }
    }
    const joined = parts.join(sep);
    return absolute ? sep + joined : joined || '.';
  }
  const path = {
    get sep() { return separators().sep; },
    get delimiter() { return separators().delimiter; },
    normalize,
    join: (...parts) => normalize(parts.filter((part) => part !== '').join(separators().sep)),
    basename(filePath, ext) {
      const base = normalize(filePath).split(separators().sep).pop();
      return ext && base.endsWith(ext) ? base.slice(0, -ext.length) : base;
    },
    dirname(filePath) {
      const {sep} = separators();
      const normal = normalize(filePath);
      const cut = normal.lastIndexOf(sep);
      return cut < 0 ? '.' : cut === 0 ? sep : normal.slice(0, cut);
    },
    extname(filePath) {
      const base = normalize(filePath).split(separators().sep).pop();
      const dot = base.lastIndexOf('.');
      return dot > 0 ? base.slice(dot) : '';
    },
    resolveDirectory: (directory) => call('path', 'resolve_directory', {directory}),
    homeDir: () => call('path', 'resolve_directory', {directory: 'home'}),
    appConfigDir: () => call('path', 'resolve_directory', {directory: 'app-config'}),
    appDataDir: () => call('path', 'resolve_directory', {directory: 'app-data'}),
  };

  // A handle addresses a window by label; making one asks the shell nothing.
  function windowHandle(label) {
    const command = (name, args = {}) => call('window', name, {label, ...args});
    return {
      label,
      close: () => command('close'),
      hide: () => command('hide'),
      show: () => command('show'),
      minimize: () => command('minimize'),
      unminimize: () => command('unminimize'),
      maximize: () => command('maximize'),
      unmaximize: () => command('unmaximize'),
      toggleMaximize: () => command('toggle_maximize'),
      startDragging: () => command('start_dragging'),
      center: () => command('center'),
      setFocus: () => command('set_focus'),
      isMaximized: () => command('is_maximized'),
      isMinimized: () => command('is_minimized'),
      isFullscreen: () => command('is_fullscreen'),
      isVisible: () => command('is_visible'),
      innerSize: () => command('inner_size'),
      outerPosition: () => command('outer_position'),
      scaleFactor: () => command('scale_factor'),
      title: () => command('title'),
      setTitle: (value) => command('set_title', {value}),
      setSize: (value) => command('set_size', {value}),
      setPosition: (value) => command('set_position', {value}),
      setFullscreen: (value) => command('set_fullscreen', {value}),
    };
  }
  const windowModule = {
    getCurrentWindow: () => windowHandle(internals.metadata.currentWindow.label),
  };

  function webviewHandle(label, windowLabel) {
    return {
      label,
      window: windowHandle(windowLabel),
      setZoom: (value) => call('webview', 'set_webview_zoom', {label, value}),
    };
  }
  const webview = {
    getCurrentWebview: () => webviewHandle(
        internals.metadata.currentWebview.label,
        internals.metadata.currentWindow.label,
        ),
  };

  // A window and the web view filling it, addressed as one.
  const webviewWindow = {
    getCurrentWebviewWindow() {
      const {label} = internals.metadata.currentWindow;
      const {setZoom} = webviewHandle(internals.metadata.currentWebview.label, label);
      return {...windowHandle(label), setZoom};
    },
  };

  return {
    app,
    core,
    dpi,
    event,
    image,
    menu,
    mocks,
    path,
    tray,
    webview,
    webviewWindow,
    window: windowModule,
  };
})();
window.__SHELL__ = __SHELL_IIFE__;
