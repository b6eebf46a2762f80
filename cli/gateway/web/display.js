// The picture: the handheld's screen inside the case, and the mapping from a
// client point (CSS pixels from the picture's top-left corner) to a picture
// point and a device point, as the Windows viewer maps a mouse message whose
// client point is below its toolbar. The screen is a mirror in device pixels,
// shown scaled on the visible canvas without smoothing.
import { pageUrl } from './urls.js';

// For scripts, tests and benchmarks: how many of the last updates are kept.
const RECENT_UPDATES = 256;
const PRESS_FLASH_MS = 150;
// The strip below the screen, in picture pixels past its right edge and tall.
const STRIP_EXTRA_WIDTH = 2;
const STRIP_HEIGHT = 5;

export class Display {
  // The picture and, inside it, the canvas, the case's pieces, the strip
  // below the screen and the mark a pressed button shows.
  constructor({ picture, canvas, pieces, strip, press }) {
    this.picture = picture;
    this.canvas = canvas;
    this.pieces = pieces;
    this.strip = strip;
    this.press = press;
    this.layout = null;
    this.scale = 1;
    this.skin = true;
    this.mirror = null;
    this.context = this.canvas.getContext('2d');
    // Updates are decoded in parallel but drawn in arrival order, so a later
    // rectangle always wins over an earlier one it overlaps.
    this.drawQueue = Promise.resolve();
    this.flashTimer = 0;
    // What the canvas shows, and the last updates drawn (wall-clock ms,
    // bytes with the header, the rectangle).
    this.shown = { generation: -1, updates: 0, bytes: 0, recent: [] };
  }

  // The gateway's layout: the screen's size, the case and its buttons.
  useLayout(layout) {
    this.layout = layout;
    this.width = layout.screen.width;
    this.height = layout.screen.height;
    this.mirror = document.createElement('canvas');
    this.mirror.width = this.width;
    this.mirror.height = this.height;
    this.mirrorContext = this.mirror.getContext('2d');
    this.buildSkin();
    this.apply();
  }

  buildSkin() {
    this.pieces.textContent = '';
    for (const piece of this.layout.skin.pieces) {
      const img = new Image();
      img.alt = '';
      img.draggable = false;
      img.src = pageUrl('skin/' + encodeURIComponent(piece.name) + '.png');
      Object.assign(img.dataset, { x: piece.x, y: piece.y, w: piece.w, h: piece.h });
      this.pieces.appendChild(img);
    }
  }

  setScale(scale) {
    this.scale = scale;
    this.apply();
  }

  toggleSkin() {
    this.skin = !this.skin;
    this.apply();
  }

  showsSkin() {
    return this.skin && this.layout !== null;
  }

  apply() {
    if (this.layout === null) return;
    const skin = this.showsSkin();
    const width = skin ? this.layout.skin.width : this.width;
    const height = skin ? this.layout.skin.height : this.height;
    this.picture.style.width = width * this.scale + 'px';
    this.picture.style.height = height * this.scale + 'px';
    this.pieces.hidden = !skin;
    this.strip.hidden = !skin;
    if (skin) {
      for (const img of this.pieces.children) {
        this.place(img, +img.dataset.x, +img.dataset.y, +img.dataset.w, +img.dataset.h);
      }
      const sx = this.layout.skin.screenX;
      const sy = this.layout.skin.screenY;
      this.place(this.strip, sx, sy + this.height, this.width + STRIP_EXTRA_WIDTH, STRIP_HEIGHT);
      this.place(this.canvas, sx, sy, this.width, this.height);
    } else {
      this.place(this.canvas, 0, 0, this.width, this.height);
    }
    this.canvas.width = this.width * this.scale;   // resizing clears the canvas and its settings
    this.canvas.height = this.height * this.scale;
    this.context = this.canvas.getContext('2d');
    this.blit(0, 0, this.width, this.height);
    this.snap();
  }

  place(element, x, y, w, h) {
    const s = this.scale;
    element.style.left = x * s + 'px';
    element.style.top = y * s + 'px';
    element.style.width = w * s + 'px';
    element.style.height = h * s + 'px';
  }

  // The picture sits on whole pixels, or the browser resamples the canvas and
  // the case, and client points would fall between the handheld's pixels.
  snap() {
    const style = this.picture.style;
    style.marginLeft = style.marginTop = '0px';
    const rect = this.picture.getBoundingClientRect();
    style.marginLeft = (Math.ceil(rect.left) - rect.left) + 'px';
    style.marginTop = (Math.ceil(rect.top) - rect.top) + 'px';
  }

  blit(x, y, w, h) {
    const s = this.scale;
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.mirror, x, y, w, h, x * s, y * s, w * s, h * s);
  }

  // A binary screen update: its header, then a PNG of the rectangle.
  draw(buffer) {
    const headerBytes = this.layout.updateHeaderBytes;
    if (buffer.byteLength <= headerBytes) return;
    const header = new DataView(buffer, 0, headerBytes);
    const x = header.getUint16(0, true);
    const y = header.getUint16(2, true);
    const w = header.getUint16(4, true);
    const h = header.getUint16(6, true);
    const generation = header.getUint32(8, true);
    if (w === 0 || h === 0 || x + w > this.width || y + h > this.height) return;
    const png = new Blob([new Uint8Array(buffer, headerBytes)], { type: 'image/png' });
    // No colour management: the canvas must hold the handheld's own values.
    const decoded = createImageBitmap(png, { colorSpaceConversion: 'none',
                                             premultiplyAlpha: 'none' });
    this.drawQueue = this.drawQueue.then(() => decoded).then((bitmap) => {
      this.mirrorContext.drawImage(bitmap, 0, 0, w, h, x, y, w, h);
      bitmap.close();
      this.blit(x, y, w, h);
      this.count({ generation: generation, at: performance.timeOrigin + performance.now(),
                   bytes: buffer.byteLength, x: x, y: y, w: w, h: h });
    }, () => { /* an undecodable rectangle is dropped; the next refresh mends it */ });
  }

  count(update) {
    const shown = this.shown;
    shown.generation = update.generation;
    shown.updates += 1;
    shown.bytes += update.bytes;
    shown.recent.push(update);
    if (shown.recent.length > RECENT_UPDATES) shown.recent.shift();
  }

  // ---- points.
  clientPoint(event) {
    const rect = this.picture.getBoundingClientRect();
    return { x: Math.floor(event.clientX - rect.left), y: Math.floor(event.clientY - rect.top) };
  }

  picturePoint(c) {
    return { x: Math.trunc(c.x / this.scale), y: Math.trunc(c.y / this.scale) };
  }

  devicePoint(p) {
    if (!this.skin) return { x: p.x, y: p.y };
    return { x: p.x - this.layout.skin.screenX, y: p.y - this.layout.skin.screenY };
  }

  onScreen(d) {
    return d.x >= 0 && d.x < this.width && d.y >= 0 && d.y < this.height;
  }

  clampToScreen(d) {
    return { x: Math.min(Math.max(d.x, 0), this.width - 1),
             y: Math.min(Math.max(d.y, 0), this.height - 1) };
  }

  hotSpotAt(p) {
    if (!this.skin) return null;
    for (const spot of this.layout.hotSpots) {
      if (spot.x <= p.x && p.x < spot.x + spot.w && spot.y <= p.y && p.y < spot.y + spot.h) {
        return spot;
      }
    }
    return null;
  }

  // A drawn button lights up briefly when pressed.
  flash(spot) {
    this.place(this.press, spot.x, spot.y, spot.w, spot.h);
    this.press.hidden = false;
    clearTimeout(this.flashTimer);
    this.flashTimer = setTimeout(() => { this.press.hidden = true; }, PRESS_FLASH_MS);
  }
}
