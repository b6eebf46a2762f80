// The pen and the keys: pointer events (mouse, pen and touch alike) and key
// events on the picture, sent as the Windows viewer sends its mouse and key
// messages, and only while this page is in control.
import { virtualKeyOf, isSystemKey, keyData } from './keys.js';

// Windows' own double-click rule: the second press within this time and this
// many pixels (each way) of the first. A finger is given a wider margin.
const DOUBLE_CLICK_MS = 500;
const DOUBLE_CLICK_SLOP = { mouse: 2, pen: 4, touch: 12 };

export class Input {
  constructor(display, connection) {
    this.display = display;
    this.connection = connection;
    this.picture = display.picture;
    this.stroke = { pointerId: null, last: null };
    this.lastPress = { time: -Infinity, x: 0, y: 0, type: '' };
    this.keysDown = new Map();  // event.code -> the key as sent
    this.bind();
  }

  bind() {
    const picture = this.picture;
    picture.addEventListener('pointerdown', (e) => this.onPointerDown(e));
    picture.addEventListener('pointermove', (e) => this.onPointerMove(e));
    picture.addEventListener('pointerup', (e) => {
      if (e.pointerId === this.stroke.pointerId) this.endStroke(e, this.strokePoint(e));
    });
    // A stroke whose pointer is taken away ends where it was, never left down.
    picture.addEventListener('pointercancel', (e) => this.endStroke(e, this.stroke.last));
    picture.addEventListener('lostpointercapture', (e) => this.endStroke(e, this.stroke.last));
    picture.addEventListener('contextmenu', (e) => e.preventDefault());
    picture.addEventListener('keydown', (e) => this.onKeyDown(e));
    picture.addEventListener('keyup', (e) => this.onKeyUp(e));
    picture.addEventListener('blur', () => this.releaseEverything());
    window.addEventListener('blur', () => this.releaseEverything());
  }

  send(message) {
    this.connection.send(message);
  }

  // ---- the pen.
  penFlags(event, buttonDown) {
    const flags = this.display.layout.penFlags;
    return (buttonDown ? flags.button : 0) | (event.shiftKey ? flags.shift : 0) |
           (event.ctrlKey ? flags.control : 0);
  }

  sendPen(action, point, flags) {
    this.send({ type: 'pen', action: action, x: point.x, y: point.y, flags: flags });
  }

  // A second press close to the first in time and place is a double click,
  // which replaces its pen-down as WM_LBUTTONDBLCLK does; a third starts over.
  isDoubleClick(event, c) {
    const last = this.lastPress;
    const slop = DOUBLE_CLICK_SLOP[event.pointerType] || DOUBLE_CLICK_SLOP.mouse;
    const double = last.type === event.pointerType &&
        event.timeStamp - last.time <= DOUBLE_CLICK_MS &&
        Math.abs(c.x - last.x) <= slop && Math.abs(c.y - last.y) <= slop;
    Object.assign(last, double
        ? { time: -Infinity }
        : { time: event.timeStamp, x: c.x, y: c.y, type: event.pointerType });
    return double;
  }

  onPointerDown(event) {
    const display = this.display;
    this.picture.focus({ preventScroll: true });
    if (!display.layout || this.stroke.pointerId !== null) return;
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (!event.isPrimary) return;
    event.preventDefault();
    if (!this.connection.mayControl()) return;
    const c = display.clientPoint(event);
    const double = this.isDoubleClick(event, c);
    const p = display.picturePoint(c);
    // A double click is not tested against the drawn buttons.
    const spot = double ? null : display.hotSpotAt(p);
    if (spot !== null) {
      display.flash(spot);
      // The power button stays local.
      if (spot.key !== 0) this.send({ type: 'button', key: spot.key });
      return;
    }
    const d = display.devicePoint(p);
    if (!display.onScreen(d)) return;   // a press on the case or past the screen is dropped
    this.sendPen(double ? 'double' : 'down', d, this.penFlags(event, true));
    this.stroke.pointerId = event.pointerId;
    this.stroke.last = d;
    this.picture.setPointerCapture(event.pointerId);
  }

  // Moves and the release continue a stroke begun on the screen; off the
  // screen they stay at its edge.
  strokePoint(event) {
    const display = this.display;
    const p = display.picturePoint(display.clientPoint(event));
    return display.clampToScreen(display.devicePoint(p));
  }

  onPointerMove(event) {
    const display = this.display;
    const stroke = this.stroke;
    if (stroke.pointerId === null && display.layout !== null && event.pointerType === 'mouse') {
      const spot = display.hotSpotAt(display.picturePoint(display.clientPoint(event)));
      this.picture.style.cursor = spot !== null ? 'pointer' : '';
    }
    if (event.pointerId !== stroke.pointerId) return;
    // The left button let go while another stays down: the stroke ends here.
    if (event.pointerType === 'mouse' && (event.buttons & 1) === 0) {
      this.endStroke(event, this.strokePoint(event));
      return;
    }
    const d = this.strokePoint(event);
    if (d.x === stroke.last.x && d.y === stroke.last.y) return;
    stroke.last = d;
    this.sendPen('move', d, this.penFlags(event, true));
  }

  endStroke(event, point) {
    if (event.pointerId !== this.stroke.pointerId) return;
    this.stroke.pointerId = null;
    if (this.connection.mayControl()) this.sendPen('up', point, this.penFlags(event, false));
  }

  // ---- keys: a key-up goes only for a key whose key-down was sent, and every
  // key still held is let go when the page loses the keyboard.
  onKeyDown(event) {
    const k = virtualKeyOf(event);
    if (k === null || isSystemKey(event, k.vk)) return;
    event.preventDefault();
    if (!this.connection.mayControl()) return;
    const isRepeat = this.keysDown.has(event.code);
    this.keysDown.set(event.code, k);
    this.send({ type: 'key', action: 'down', vk: k.vk, data: keyData(k, true, isRepeat) });
  }

  onKeyUp(event) {
    const k = this.keysDown.get(event.code);
    if (k === undefined) return;
    event.preventDefault();
    this.keysDown.delete(event.code);
    this.send({ type: 'key', action: 'up', vk: k.vk, data: keyData(k, false, false) });
  }

  releaseEverything() {
    for (const k of this.keysDown.values()) {
      this.send({ type: 'key', action: 'up', vk: k.vk, data: keyData(k, false, false) });
    }
    this.keysDown.clear();
    const stroke = this.stroke;
    if (stroke.pointerId !== null) {
      const id = stroke.pointerId;
      stroke.pointerId = null;
      if (this.picture.hasPointerCapture(id)) this.picture.releasePointerCapture(id);
      if (this.connection.mayControl()) this.sendPen('up', stroke.last, 0);
    }
  }
}
