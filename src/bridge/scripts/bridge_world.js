// The shell's end of the page bridge inside the page: runs in a script world of its own in the
// top frame, where page code can neither see nor change anything. It alone knows the invoke key.
// The page half of the transport hands it calls as text in DOM events; it adds the key, sends
// them over the `ipc` scheme or to the script-message handler "ipc" (registered for this world
// only, so no other world and no frame can post to it), and hands answers back as text.
(function() {
'use strict';
const invokeKey = __BC_VALUE_invokeKey__;
const handler = window.webkit.messageHandlers.ipc;
const target = document;

function reply(call, kind, data) {
  target.dispatchEvent(
      new CustomEvent('__shell_bridge_reply__', {detail: `${call} ${kind} ${data}`}));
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

// A call over the scheme: {call, url, callback, error, contentType, binary, body, headers}.
function callOverScheme(text) {
  const request = JSON.parse(text);
  const headers = new Headers(request.headers);
  headers.set('Content-Type', request.contentType);
  headers.set('Shell-Callback', request.callback);
  headers.set('Shell-Error', request.error);
  headers.set('Shell-Invoke-Key', invokeKey);
  const body = request.binary ? textToBytes(request.body) : request.body;
  fetch(request.url, {method: 'POST', body, headers})
      .then(readReply)
      .then(([kind, data]) => reply(request.call, kind, data),
            (reason) => reply(request.call, 'failed', `${reason}`));
}

// A call as a script message: the page's message object, with the key added as its last member.
function sendAsMessage(text) {
  const message = JSON.parse(text);
  if (message === null || typeof message !== 'object') {
    return;
  }
  handler.postMessage(JSON.stringify({
    cmd: message.cmd,
    callback: message.callback,
    error: message.error,
    options: message.options,
    payload: message.payload,
    __SHELL_INVOKE_KEY__: invokeKey,
  }));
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
      handler.postMessage(rest);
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
