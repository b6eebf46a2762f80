// "Paste": the desktop clipboard's text typed into the handheld key by key,
// by the rule of kestrane-cli's type and the Windows viewer's Paste text:
// printable ASCII with shift for capitals and symbols, every line end (LF,
// CR LF, CR) as one Return; any other text is refused whole. The keys for ' '
// to '~' come from the gateway (/api/layout "typing"), the table those use.
// The keys go as the page's ordinary key messages, paced well under the
// gateway's message rate.
const FIRST_TYPED = 0x20;
const RETURN_KEY = 0x0D;
const SHIFT_KEY = 0x10;
// The lParam of a key press and of its release, as a single press gives them.
const KEY_DOWN_DATA = 0x00000001;
const KEY_UP_DATA = 0xC0000001;
// One key message every 20 ms: a key is down 20 ms, 50 messages a second.
const STEP_MS = 20;

function describe(character) {
  const code = character.codePointAt(0);
  const name = 'U+' + code.toString(16).toUpperCase().padStart(4, '0');
  // Controls and lone surrogates would not show: only their code is named.
  const invisible = code < 0x20 || code === 0x7F || (code >= 0x80 && code < 0xA0) ||
      (code >= 0xD800 && code <= 0xDFFF);
  return invisible ? name : "'" + character + "' (" + name + ')';
}

// {keys: [[vk, shifted], ...]} for the text, or {error: why not}.
export function keysForText(text, typing, limit) {
  if (text.length > limit) {
    return { error: 'cannot type ' + text.length + ' characters of text: at most ' + limit +
                    ' at once' };
  }
  const characters = Array.from(text);
  const keys = [];
  for (let i = 0, position = 1; i < characters.length; ++i, ++position) {
    const c = characters[i];
    if (c === '\r' || c === '\n') {
      if (c === '\r' && characters[i + 1] === '\n') ++i;   // CR LF is one line end
      keys.push([RETURN_KEY, false]);
      continue;
    }
    const entry = c.length === 1 ? typing[c.charCodeAt(0) - FIRST_TYPED] : undefined;
    if (!Array.isArray(entry)) {
      return { error: 'cannot type ' + describe(c) + ', character ' + position +
                      ': only printable ASCII and line ends can be typed' };
    }
    keys.push(entry);
  }
  return { keys: keys };
}

// typed: sent plain, so that '`' and '~' (0xC0) are not the hardware button of that code.
function keyMessage(action, vk) {
  return { type: 'key', action: action, vk: vk, data: action === 'down' ? KEY_DOWN_DATA : KEY_UP_DATA,
           typed: true };
}

function messagesFor(keys) {
  const messages = [];
  for (const [vk, shifted] of keys) {
    if (shifted) messages.push(keyMessage('down', SHIFT_KEY));
    messages.push(keyMessage('down', vk), keyMessage('up', vk));
    if (shifted) messages.push(keyMessage('up', SHIFT_KEY));
  }
  return messages;
}

// Types with `send`, one message a step, while `mayGoOn()` holds; stop()
// ends it early, letting a held shift go. One paste at a time.
export class Typist {
  constructor(send, mayGoOn) {
    this.send = send;
    this.mayGoOn = mayGoOn;
    this.queue = [];
    this.timer = 0;
    this.shiftDown = false;
  }

  type(keys) {
    this.stop();
    this.queue = messagesFor(keys);
    this.step();
  }

  stop() {
    if (this.timer !== 0) clearTimeout(this.timer);
    this.timer = 0;
    this.queue = [];
    if (this.shiftDown && this.mayGoOn()) this.send(keyMessage('up', SHIFT_KEY));
    this.shiftDown = false;
  }

  step() {
    this.timer = 0;
    if (!this.mayGoOn()) { this.stop(); return; }
    const message = this.queue.shift();
    if (message === undefined) return;
    if (message.vk === SHIFT_KEY) this.shiftDown = message.action === 'down';
    this.send(message);
    this.timer = setTimeout(() => this.step(), STEP_MS);
  }
}

// The clipboard's text: the clipboard API where the browser grants it (a
// user's click, a secure context such as localhost), else a prompt box.
// Resolves to the text, or null when the user cancelled.
export function readClipboard() {
  const ask = () => window.prompt('Text to type on the handheld:', '');
  if (!navigator.clipboard || typeof navigator.clipboard.readText !== 'function') {
    return Promise.resolve(ask());
  }
  return navigator.clipboard.readText().then((text) => text, () => ask());
}
