// The page's side of every call: callback registry, invoke and file URLs.
const internals = window.__SHELL_INTERNALS__;
const osName = __BC_VALUE_osName__;
const protocolScheme = __BC_VALUE_protocolScheme__;

// Callback ids are random 32-bit numbers; a clash is unlikely enough that ids in use are not
// checked. They are drawn from the system's generator a block at a time, as a draw for each id
// cost every call several µs.
const callbacks = new Map();
const idBlock = new Uint32Array(64);
let idsLeft = 0;

function randomId() {
  if (idsLeft === 0) {
    window.crypto.getRandomValues(idBlock);
    idsLeft = idBlock.length;
  }
  idsLeft -= 1;
  return idBlock[idsLeft];
}

function convertFileSrc(filePath, protocol = 'asset') {
  const path = encodeURIComponent(filePath);
  // These engines only load custom schemes when they are dressed up as an http(s) host.
  if (osName === 'windows' || osName === 'android') {
    return `${protocolScheme}://${protocol}.localhost/${path}`;
  }
  return `${protocol}://localhost/${path}`;
}

function transformCallback(callback, once = false) {
  const id = randomId();
  callbacks.set(id, (data) => {
    if (once) {
      unregisterCallback(id);
    }
    return callback && callback(data);
  });
  return id;
}

function unregisterCallback(id) { callbacks.delete(id); }

function runCallback(id, data) {
  const callback = callbacks.get(id);
  if (callback) {
    return callback(data);
  }
  console.warn(
      `Couldn't find callback id ${id}; the page may have reloaded while the shell was still ` +
          'working on the call.',
  );
  return undefined;
}

// Calls made before `ipc` exists wait here; `ipc` is defined before this script, so in practice
// the queue stays empty.
const waitingForIpc = [];
let ipcPoll = null;

function whenIpcReady(send) {
  if ('ipc' in internals) {
    send();
    return;
  }
  waitingForIpc.push(send);
  if (ipcPoll === null) {
    ipcPoll = setInterval(() => {
      if (!('ipc' in internals)) {
        return;
      }
      clearInterval(ipcPoll);
      ipcPoll = null;
      for (const waiting of waitingForIpc.splice(0)) {
        waiting();
      }
    }, 50);
  }
}

function invoke(cmd, payload = {}, options) {
  return new Promise((resolve, reject) => {
    const callback = transformCallback((result) => {
      resolve(result);
      unregisterCallback(error);
    }, true);
    const error = transformCallback((reason) => {
      reject(reason);
      unregisterCallback(callback);
    }, true);
    const message = {cmd, callback, error, payload, options};
    whenIpcReady(() => internals.ipc(message));
  });
}

for (const [name, value] of [
         ['convertFileSrc', convertFileSrc],
         ['transformCallback', transformCallback],
         ['unregisterCallback', unregisterCallback],
         ['runCallback', runCallback],
         ['callbacks', callbacks],
         ['invoke', invoke],
]) {
  Object.defineProperty(internals, name, {value});
}
