// The transport under `__SHELL_INTERNALS__.postMessage`. The invoke key lives only in this function
// scope: the function a page can reach calls in here and never spells the key out, so reading
// its source text reveals nothing.
(function() {
'use strict';
const invokeKey = __BC_VALUE_invokeKey__;
const osName = __BC_VALUE_osName__;
const fetchChannelCommand = __BC_VALUE_fetchChannelCommand__;

// Taken now, before page code runs, so a page that wraps these cannot watch the key go by.
const nativeFetch = window.fetch;
const stringify = JSON.stringify;
const internals = window.__SHELL_INTERNALS__;

// An engine that cannot hand request bodies to a custom scheme sends commands as script
// messages; fetching channel data needs no request body, so it still uses the scheme there.
const schemeCarriesCommands = osName !== 'android';
let customProtocolFailed = false;

function replacer(_key, value) {
  if (value instanceof Map) {
    return Object.fromEntries(value);
  }
  if (value instanceof Uint8Array) {
    return Array.from(value);
  }
  if (value instanceof ArrayBuffer) {
    return Array.from(new Uint8Array(value));
  }
  if (value !== null && typeof value === 'object' && '__SHELL_TO_IPC_KEY__' in value) {
    return value.__SHELL_TO_IPC_KEY__();
  }
  return value;
}

// Binary data and arrays go out as they are; everything else as JSON.
function encode(payload) {
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
    return {contentType: 'application/octet-stream', body: payload};
  }
  return {contentType: 'application/json', body: stringify(payload, replacer)};
}

function readReply(response, callback, error) {
  const id = response.headers.get('Shell-Response') === 'ok' ? callback : error;
  const type = (response.headers.get('Content-Type') ?? '').split(',')[0];
  let body;
  if (type === 'application/json') {
    body = response.json();
  } else if (type === 'text/plain') {
    body = response.text();
  } else {
    body = response.arrayBuffer();
  }
  return body.then((data) => ({id, data}));
}

function sendOverScheme(message) {
  const {cmd, callback, error, payload, options} = message;
  const {contentType, body} = encode(payload);
  const headers = new Headers(options?.headers);
  headers.set('Content-Type', contentType);
  headers.set('Shell-Callback', callback);
  headers.set('Shell-Error', error);
  headers.set('Shell-Invoke-Key', invokeKey);
  nativeFetch(internals.convertFileSrc(cmd, 'ipc'), {method: 'POST', body, headers})
      .then((response) => readReply(response, callback, error))
      .then(
          ({id, data}) => internals.runCallback(id, data),
          (reason) => {
            console.warn(
                'IPC custom protocol failed, Shell will now use the postMessage interface instead',
                reason,
            );
            customProtocolFailed = true;
            send(message);
          },
      );
}

// Extra headers may come as a Headers object or a list of pairs; the shell reads a plain object.
function plainHeaders(headers) {
  if (headers instanceof Headers || Array.isArray(headers)) {
    return Object.fromEntries(new Headers(headers));
  }
  return headers;
}

function sendAsScriptMessage(message) {
  const {cmd, callback, error, payload, options} = message;
  const sentOptions = {...options, customProtocolIpcBlocked: customProtocolFailed};
  if (options?.headers !== undefined) {
    sentOptions.headers = plainHeaders(options.headers);
  }
  const {body} = encode({
    cmd,
    callback,
    error,
    options: sentOptions,
    payload,
    __SHELL_INVOKE_KEY__: invokeKey,
  });
  window.ipc.postMessage(body);
}

function send(message) {
  const useScheme = schemeCarriesCommands || message.cmd === fetchChannelCommand;
  if (useScheme && !customProtocolFailed) {
    sendOverScheme(message);
  } else {
    sendAsScriptMessage(message);
  }
}

Object.defineProperty(internals, 'postMessage', {value: (message) => send(message)});
})();
