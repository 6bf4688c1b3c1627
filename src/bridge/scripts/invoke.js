// The transport under `__SHELL_INTERNALS__.postMessage`, page half. The invoke key never enters
// the page: this half encodes the call and hands it, as text, to the bridge's own script world,
// which adds the key, talks to the shell and hands the answer back the same way. Nothing that
// crosses between the two is more than a string.
(function() {
'use strict';
const osName = __BC_VALUE_osName__;
const fetchChannelCommand = __BC_VALUE_fetchChannelCommand__;

// Taken now, before page code runs, so a page that replaces them cannot break its own bridge.
const stringify = JSON.stringify;
const parse = JSON.parse;
const dispatchEvent = EventTarget.prototype.dispatchEvent;
const addEventListener = EventTarget.prototype.addEventListener;
const CustomEventType = CustomEvent;
const HeadersType = Headers;
const MapType = Map;
const fromCharCode = String.fromCharCode;
const internals = window.__SHELL_INTERNALS__;
const target = document;

// An engine that cannot hand request bodies to a custom scheme sends commands as script
// messages; fetching channel data needs no request body, so it still uses the scheme there.
const schemeCarriesCommands = osName !== 'android';
let customProtocolFailed = false;

// Calls on the scheme that wait for their answer, by a number of this page's own.
const inFlight = new MapType();
let nextCall = 0;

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

// Bytes as a string of char codes 0-255, the form in which they cross to the bridge world.
function bytesToText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}

function textToBytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    bytes[i] = text.charCodeAt(i);
  }
  return bytes;
}

// Binary data and arrays go out as they are (an array as the engine's text form of it);
// everything else as JSON.
function encode(payload) {
  if (payload instanceof ArrayBuffer) {
    return {contentType: 'application/octet-stream', binary: true,
            body: bytesToText(new Uint8Array(payload))};
  }
  if (ArrayBuffer.isView(payload)) {
    const view = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
    return {contentType: 'application/octet-stream', binary: true, body: bytesToText(view)};
  }
  if (Array.isArray(payload)) {
    return {contentType: 'application/octet-stream', binary: false, body: `${payload}`};
  }
  return {contentType: 'application/json', binary: false, body: stringify(payload, replacer)};
}

function toBridgeWorld(detail) {
  dispatchEvent.call(target, new CustomEventType('__shell_bridge_request__', {detail}));
}

// The extra headers of a call as pairs, read by the page's Headers constructor from anything it
// takes (an object, a Map, a list of pairs, a Headers object), the same way for both paths. A
// Headers object costs several µs to build and walk, so a call without headers of its own
// (nearly every call) makes none.
function headerPairs(options) {
  const pairs = [];
  if (options?.headers !== undefined) {
    for (const pair of new HeadersType(options.headers)) {
      pairs.push(pair);
    }
  }
  return pairs;
}

// What crosses to the bridge world for a call: a short JSON head, a line break, and the body as
// it is (no second encoding of the payload).
function sendOverScheme(message) {
  const {cmd, callback, error, payload, options} = message;
  const {contentType, binary, body} = encode(payload);
  const headers = headerPairs(options);
  const call = nextCall++;
  inFlight.set(call, message);
  toBridgeWorld('call:' + stringify([call, `${cmd}`, callback, error, headers, contentType, binary]) +
                '\n' + (body ?? ''));
}

function fellBack(message, reason) {
  console.warn(
      'IPC custom protocol failed, Shell will now use the postMessage interface instead', reason);
  customProtocolFailed = true;
  send(message);
}

// An answer on the message path: "<id> <kind> <data>" with kind json, bytes (a JSON array) or
// channel (a data id to fetch), or "console <JSON string>" for a message the shell could not read.
function onMessageReply(text) {
  const first = text.indexOf(' ');
  const head = text.slice(0, first);
  if (head === 'console') {
    console.error(parse(text.slice(first + 1)));
    return;
  }
  const second = text.indexOf(' ', first + 1);
  const id = Number(head);
  const kind = text.slice(first + 1, second);
  const data = text.slice(second + 1);
  if (kind === 'json') {
    internals.runCallback(id, parse(data));
  } else if (kind === 'bytes') {
    internals.runCallback(id, new Uint8Array(parse(data)).buffer);
  } else if (kind === 'channel') {
    internals.invoke(fetchChannelCommand, null, {headers: {'Shell-Channel-Id': data}})
        .then((response) => internals.runCallback(id, response))
        .catch(console.error);
  }
}

// The bridge world's answer to a call on the scheme: "<call> <kind> <data>", kind being json,
// text or bytes (data as char codes), with "!" before it for an error, or "failed" with the
// reason; or "m " and an answer on the message path.
function onReply(event) {
  const detail = event.detail;
  if (typeof detail !== 'string') {
    return;
  }
  if (detail.startsWith('m ')) {
    onMessageReply(detail.slice(2));
    return;
  }
  const first = detail.indexOf(' ');
  const second = detail.indexOf(' ', first + 1);
  const call = Number(detail.slice(0, first));
  const message = inFlight.get(call);
  if (first < 0 || second < 0 || message === undefined) {
    return;
  }
  inFlight.delete(call);
  const kind = detail.slice(first + 1, second);
  const data = detail.slice(second + 1);
  if (kind === 'failed') {
    fellBack(message, data);
    return;
  }
  const failed = kind.startsWith('!');
  const type = failed ? kind.slice(1) : kind;
  let value;
  if (type === 'json') {
    try {
      value = parse(data);
    } catch (reason) {
      fellBack(message, reason);
      return;
    }
  } else if (type === 'text') {
    value = data;
  } else {
    value = textToBytes(data).buffer;
  }
  internals.runCallback(failed ? message.error : message.callback, value);
}
addEventListener.call(target, '__shell_bridge_reply__', onReply);

// The same call as a script message: the same head and body as over the scheme, with the
// flag that tells the shell whether the page can still reach the scheme.
function sendAsScriptMessage(message) {
  const {cmd, callback, error, payload, options} = message;
  const {contentType, binary, body} = encode(payload);
  const headers = headerPairs(options);
  toBridgeWorld('send:' +
                stringify([`${cmd}`, callback, error, headers, contentType, binary,
                           customProtocolFailed]) +
                '\n' + (body ?? ''));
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
