// Desktop keys as the Windows viewer's window sees them: which key a
// KeyboardEvent is in Windows' virtual-key codes, which ones Windows would
// deliver as system keys (not forwarded), and the lParam of WM_KEYDOWN/UP.

// KeyboardEvent.code to the virtual-key code and scan code that WM_KEYDOWN
// would carry on a US layout; `ext` marks the extended keys.
const KEYS = {};
function key(code, vk, scan, ext) { KEYS[code] = { vk: vk, scan: scan, ext: !!ext }; }
'QWERTYUIOP'.split('').forEach((c, i) => key('Key' + c, c.charCodeAt(0), 0x10 + i));
'ASDFGHJKL'.split('').forEach((c, i) => key('Key' + c, c.charCodeAt(0), 0x1E + i));
'ZXCVBNM'.split('').forEach((c, i) => key('Key' + c, c.charCodeAt(0), 0x2C + i));
'1234567890'.split('').forEach((c, i) => key('Digit' + c, c.charCodeAt(0), 0x02 + i));
for (let i = 1; i <= 10; ++i) key('F' + i, 0x6F + i, 0x3A + i);
key('F11', 0x7A, 0x57); key('F12', 0x7B, 0x58);
for (let i = 13; i <= 24; ++i) key('F' + i, 0x6F + i, 0x5B + i - 13);
[['Escape', 0x1B, 0x01], ['Minus', 0xBD, 0x0C], ['Equal', 0xBB, 0x0D],
 ['Backspace', 0x08, 0x0E], ['Tab', 0x09, 0x0F], ['BracketLeft', 0xDB, 0x1A],
 ['BracketRight', 0xDD, 0x1B], ['Enter', 0x0D, 0x1C], ['ControlLeft', 0x11, 0x1D],
 ['Semicolon', 0xBA, 0x27], ['Quote', 0xDE, 0x28], ['Backquote', 0xC0, 0x29],
 ['ShiftLeft', 0x10, 0x2A], ['Backslash', 0xDC, 0x2B], ['Comma', 0xBC, 0x33],
 ['Period', 0xBE, 0x34], ['Slash', 0xBF, 0x35], ['ShiftRight', 0x10, 0x36],
 ['NumpadMultiply', 0x6A, 0x37], ['Space', 0x20, 0x39], ['CapsLock', 0x14, 0x3A],
 ['NumLock', 0x90, 0x45], ['ScrollLock', 0x91, 0x46], ['Numpad7', 0x67, 0x47],
 ['Numpad8', 0x68, 0x48], ['Numpad9', 0x69, 0x49], ['NumpadSubtract', 0x6D, 0x4A],
 ['Numpad4', 0x64, 0x4B], ['Numpad5', 0x65, 0x4C], ['Numpad6', 0x66, 0x4D],
 ['NumpadAdd', 0x6B, 0x4E], ['Numpad1', 0x61, 0x4F], ['Numpad2', 0x62, 0x50],
 ['Numpad3', 0x63, 0x51], ['Numpad0', 0x60, 0x52], ['NumpadDecimal', 0x6E, 0x53],
 ['IntlBackslash', 0xE2, 0x56], ['Pause', 0x13, 0x45]].forEach((k) => key(k[0], k[1], k[2]));
[['NumpadEnter', 0x0D, 0x1C], ['ControlRight', 0x11, 0x1D], ['NumpadDivide', 0x6F, 0x35],
 ['PrintScreen', 0x2C, 0x37], ['Home', 0x24, 0x47], ['ArrowUp', 0x26, 0x48],
 ['PageUp', 0x21, 0x49], ['ArrowLeft', 0x25, 0x4B], ['ArrowRight', 0x27, 0x4D],
 ['End', 0x23, 0x4F], ['ArrowDown', 0x28, 0x50], ['PageDown', 0x22, 0x51],
 ['Insert', 0x2D, 0x52], ['Delete', 0x2E, 0x53], ['MetaLeft', 0x5B, 0x5B],
 ['MetaRight', 0x5C, 0x5C], ['ContextMenu', 0x5D, 0x5D],
].forEach((k) => key(k[0], k[1], k[2], true));
// The numeric pad without Num Lock gives the editing keys, as on Windows.
const NUMPAD_NAVIGATION = {
  Home: 0x24, ArrowUp: 0x26, PageUp: 0x21, ArrowLeft: 0x25, Clear: 0x0C, ArrowRight: 0x27,
  End: 0x23, ArrowDown: 0x28, PageDown: 0x22, Insert: 0x2D, Delete: 0x2E,
};
const F10 = 0x79;

// The key of a KeyboardEvent as WM_KEYDOWN/UP would give it, or null.
export function virtualKeyOf(event) {
  const entry = KEYS[event.code];
  if (!entry) return null;
  let vk = entry.vk;
  // Letters follow the active layout, as Windows' virtual keys do.
  if (/^Key[A-Z]$/.test(event.code) && /^[a-zA-Z]$/.test(event.key)) {
    vk = event.key.toUpperCase().charCodeAt(0);
  }
  if (/^Numpad[0-9]$|^NumpadDecimal$/.test(event.code) && event.key in NUMPAD_NAVIGATION) {
    vk = NUMPAD_NAVIGATION[event.key];
  }
  return { vk: vk, scan: entry.scan, ext: entry.ext };
}

// Alt held (without Ctrl: Ctrl+Alt is AltGr and types) or F10 makes a
// system key, which Windows sends as WM_SYSKEYDOWN and the viewer drops.
export function isSystemKey(event, vk) {
  if (event.code === 'AltLeft' || event.code === 'AltRight') return true;
  return vk === F10 || (event.altKey && !event.ctrlKey);
}

// The lParam of WM_KEYDOWN/UP: repeat count 1, scan code, extended bit,
// previous state (down before, or any key-up) and transition (key-up).
export function keyData(k, isDown, isRepeat) {
  let data = 1 | (k.scan << 16) | (k.ext ? 1 << 24 : 0);
  if (!isDown || isRepeat) data |= 1 << 30;
  if (!isDown) data |= 1 << 31;
  return data >>> 0;
}
