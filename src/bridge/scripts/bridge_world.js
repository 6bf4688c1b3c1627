// The shell's end of the bridge inside the page: runs in a script world of its own in the top
// frame, where page code can neither see nor change anything. It alone knows the invoke key.
// The page half of the transport hands it calls as text in DOM events; it checks them, adds the
// key, sends them over the `ipc` scheme or to the script-message handler "ipc" (registered for
// this world only, so no other world and no frame can post to it), and hands answers back as
// text. What it takes from the page is only ever a bridge call: the command, the callback ids,
// the payload and the call's options. It builds every request itself, to the shell's scheme
// only, and nothing it hands back carries the key.
(function() {
'use strict';
const invokeKey = __BC_VALUE_invokeKey__;
// The bounds the shell holds calls to, and the texts it rejects a call past one with: a page
// that keeps within them never sees the shell refuse, and one that does not gets the same
// answer on both paths, here or from the shell.
const transportHeaders = new Set(__BC_VALUE_transportHeaders__);
const maxPayloadBytes = __BC_VALUE_maxPayloadBytes__;
const maxHeaderBytes = __BC_VALUE_maxHeaderBytes__;
const maxMessageBytes = __BC_VALUE_maxMessageBytes__;
const maxCallsInFlight = __BC_VALUE_maxCallsInFlight__;
const maxBytesInFlight = __BC_VALUE_maxBytesInFlight__;
const payloadTooLarge = __BC_VALUE_payloadTooLarge__;
const headersTooLarge = __BC_VALUE_headersTooLarge__;
const messageTooLong = __BC_VALUE_messageTooLong__;
const tooManyCalls = __BC_VALUE_tooManyCalls__;
const tooManyBytes = __BC_VALUE_tooManyBytes__;
const handler = window.webkit.messageHandlers.ipc;
const target = document;
// The document this world runs in; the shell takes a message only from the page it has
// committed in the view, and a page cannot change what this world reads.
const origin = location.origin;
const encoder = new TextEncoder();
// The headers the bridge sets on every call, as a Headers object names them.
const bridgeHeaders =
    new Set(['content-type', 'shell-callback', 'shell-error', 'shell-invoke-key']);

function reply(detail) {
  target.dispatchEvent(new CustomEvent('__shell_bridge_reply__', {detail}));
}

// What this document has in flight on each path: the shell would refuse more, and the calls a
// page cannot get answered must not pile up in the engine on the way there.
const inFlight = {scheme: {calls: 0, bytes: 0}, message: {calls: 0, bytes: 0}};

function refusalFor(path, bytes) {
  const used = inFlight[path];
  if (used.calls >= maxCallsInFlight) return tooManyCalls;
  if (bytes > maxBytesInFlight - used.bytes) return tooManyBytes;
  return null;
}

// Runs `send` (which gives a promise) with room taken on `path` until it settles.
function tracked(path, bytes, send) {
  const used = inFlight[path];
  used.calls += 1;
  used.bytes += bytes;
  const done = () => {
    used.calls -= 1;
    used.bytes -= bytes;
  };
  send().then(done, done);
}

// Bytes the text takes as UTF-8, exact wherever it decides against `limit`.
function utf8Length(text, limit) {
  if (text.length > limit || text.length * 3 <= limit) return text.length;
  return encoder.encode(text).length;
}

function isId(value) {
  return Number.isInteger(value) && value >= 0 && value <= 0xFFFFFFFF;
}

function bytesToText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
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

function readReply(response) {
  const failed = response.headers.get('Shell-Response') !== 'ok';
  const type = (response.headers.get('Content-Type') ?? '').split(',')[0];
  const mark = failed ? '!' : '';
  if (type === 'application/json') {
    return response.text().then((text) => [mark + 'json', text]);
  }
  if (type === 'text/plain') {
    return response.text().then((text) => [mark + 'text', text]);
  }
  return response.arrayBuffer().then(
      (buffer) => [mark + 'bytes', bytesToText(new Uint8Array(buffer))]);
}

// "<head>\n<body>": the head a JSON array, the body the rest (JSON text never holds a raw line
// break, so the first one ends the head).
function split(text) {
  const end = text.indexOf('\n');
  if (end < 0) return null;
  const head = JSON.parse(text.slice(0, end));
  return Array.isArray(head) ? [head, text.slice(end + 1)] : null;
}

// Everything both paths check before a call leaves, in the shell's order: the command (as the
// scheme's address carries it), the page's headers, the payload, the room on the path. Gives the
// text the call is rejected with, or what it sends. Throws what a Headers object or the
// command's encoding throws; that is the call's rejection too.
function prepare(path, cmd, pageHeaders, binary, body) {
  const address = 'ipc://localhost/' + encodeURIComponent(`${cmd}`);
  // The page's own headers, without the bridge's, which the bridge sets itself. The engine
  // takes a list of pairs for a request faster than a Headers object, so the page's headers go
  // through one (which refuses a pair it would not send) only when there are any.
  const headers = [];
  let headerBytes = 0;
  if (Array.isArray(pageHeaders) && pageHeaders.length > 0) {
    for (const pair of new Headers(pageHeaders)) {
      if (bridgeHeaders.has(pair[0])) continue;
      headers.push(pair);
      if (!transportHeaders.has(pair[0])) headerBytes += pair[0].length + pair[1].length;
    }
  }
  if (headerBytes > maxHeaderBytes) return {refusal: headersTooLarge};
  const bytes = binary ? body.length : utf8Length(body, maxPayloadBytes);
  if (bytes > maxPayloadBytes) return {refusal: payloadTooLarge};
  const refusal = refusalFor(path, bytes + headerBytes);
  if (refusal !== null) return {refusal};
  return {address, headers, held: bytes + headerBytes};
}

// A call over the scheme: [call, cmd, callback, error, headers, contentType, binary] and the
// body (bytes as char codes when binary). Answered "<call> <kind> <data>".
function callOverScheme(text) {
  const parts = split(text);
  if (parts === null) return;
  const [[call, cmd, callback, error, pageHeaders, contentType, binary], body] = parts;
  if (!isId(call)) return;
  const refuse = (message) => reply(`${call} !json ${JSON.stringify(message)}`);
  try {
    const {refusal, address, headers, held} = prepare('scheme', cmd, pageHeaders, binary, body);
    if (refusal !== undefined) return refuse(refusal);
    headers.push(['Content-Type', `${contentType}`], ['Shell-Callback', `${callback}`],
                 ['Shell-Error', `${error}`], ['Shell-Invoke-Key', invokeKey]);
    const sent = binary ? textToBytes(body) : body;
    tracked('scheme', held, () => fetch(address, {method: 'POST', body: sent, headers})
        .then(readReply)
        .then(([kind, data]) => reply(`${call} ${kind} ${data}`),
              (reason) => reply(`${call} failed ${reason}`)));
  } catch (reason) {
    refuse(`${reason}`);
  }
}

// Answers on the message path are the replies to the messages themselves, so they reach this
// document only; they go to the page half as "m <answer>". `error` is the call's error id: an
// answer that the call could not be read rejects it there.
function postMessage(bytes, message, error) {
  tracked('message', bytes, () => handler.postMessage(message).then((answer) => {
    if (typeof answer !== 'string') return;
    if (error !== undefined && answer.startsWith('console ')) {
      reply(`m ${error} json ${answer.slice(8)}`);
    } else {
      reply('m ' + answer);
    }
  }));
}

// A call as a script message: [cmd, callback, error, headers, contentType, binary, blocked] and
// the body, as on the scheme. The body travels as a text of its own; the head gets the key.
function sendAsMessage(text) {
  const parts = split(text);
  if (parts === null) return;
  const [[cmd, callback, error, pageHeaders, contentType, binary, blocked], body] = parts;
  if (!isId(callback) || !isId(error)) return;
  const refuse = (message) => reply(`m ${error} json ${JSON.stringify(message)}`);
  try {
    const {refusal, headers, held} = prepare('message', cmd, pageHeaders, binary, body);
    if (refusal !== undefined) return refuse(refusal);
    const head = JSON.stringify({
      cmd: `${cmd}`,
      callback,
      error,
      options: {headers, customProtocolIpcBlocked: blocked === true},
      contentType: `${contentType}`,
      binary: binary === true,
      __SHELL_INVOKE_KEY__: invokeKey,
    });
    postMessage(held, [origin, head, body], error);
  } catch (reason) {
    refuse(`${reason}`);
  }
}

// A text a page hands to ipc.postMessage, passed on as it is.
function postText(text) {
  const bytes = utf8Length(text, maxMessageBytes);
  const refusal = bytes > maxMessageBytes ? messageTooLong : refusalFor('message', bytes);
  if (refusal !== null) return reply('m console ' + JSON.stringify(refusal));
  postMessage(bytes, [origin, text]);
}

target.addEventListener('__shell_bridge_request__', (event) => {
  const detail = event.detail;
  if (typeof detail !== 'string') {
    return;
  }
  const operation = detail.slice(0, 5);
  const rest = detail.slice(5);
  try {
    if (operation === 'post:') {
      postText(rest);
    } else if (operation === 'call:') {
      callOverScheme(rest);
    } else if (operation === 'send:') {
      sendAsMessage(rest);
    }
  } catch (error) {
    console.error('bridge: a call could not be sent', `${error}`);
  }
});
})();
