// The browser viewer of kestrane-cli serve: the live screen inside the case,
// pen and keys sent as the Windows viewer sends them, and the shared session's
// controls. Plain ES modules, no build step; the gateway embeds them. This
// one wires the others together and starts once the gateway's layout is in.
import { pageUrl } from './urls.js';
import { Display } from './display.js';
import { Connection, RECONNECT_MAX_MS } from './connection.js';
import { Input } from './input.js';
import { Controls } from './controls.js';
import { VideoButton } from './video.js';

const $ = (id) => document.getElementById(id);

const display = new Display({ picture: $('picture'), canvas: $('screen'), pieces: $('pieces'),
                              strip: $('strip'), press: $('press') });
const connection = new Connection({
  onUpdate: (buffer) => display.draw(buffer),
  onState: (message, before) => controls.onState(message, before),
  onClose: (code) => {
    input.releaseEverything();
    controls.onClose(code);
  },
});
const input = new Input(display, connection);
const controls = new Controls(display, connection);
new VideoButton($('video'));

// For scripts, tests and benchmarks: what the canvas shows (the last updates
// drawn: wall-clock ms, bytes with the header, the rectangle) and when input
// last went.
export function shown() {
  return Object.assign({ lastSentAt: connection.lastSentAt }, display.shown);
}

class Refused extends Error {}

function loadLayout() {
  fetch(pageUrl('api/layout')).then((response) => {
    if (response.status === 401) {
      throw new Refused('This gateway needs its token: open the address it printed, with ?token=.');
    }
    if (!response.ok) {
      throw new Error('The gateway gave no layout (HTTP ' + response.status + ').');
    }
    return response.json();
  }).then((layout) => {
    display.useLayout(layout);
    controls.loadRecordings();
    connection.open(layout);
    display.picture.focus({ preventScroll: true });
  }).catch((error) => {
    controls.notice(error.message || String(error));
    if (!(error instanceof Refused)) {
      setTimeout(() => { controls.notice(''); loadLayout(); }, RECONNECT_MAX_MS);
    }
  });
}

loadLayout();
