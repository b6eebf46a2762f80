// The browser viewer of kestrane-cli serve: the live screen inside the case,
// pen and keys sent as the Windows viewer sends them, and the shared session's
// controls. Plain script, no build step; the gateway embeds this file.
'use strict';

(function () {
  const SCREEN_WIDTH = 240;
  const SCREEN_HEIGHT = 320;
  const UPDATE_HEADER_BYTES = 12;
  const LEFT_BUTTON = 1;    // MK_LBUTTON
  const SHIFT_FLAG = 4;     // MK_SHIFT
  const CONTROL_FLAG = 8;   // MK_CONTROL
  // Windows' own double-click rule: the second press within this time and this
  // many pixels (each way) of the first. A finger is given a wider margin.
  const DOUBLE_CLICK_MS = 500;
  const DOUBLE_CLICK_SLOP = { mouse: 2, pen: 4, touch: 12 };
  // The gateway closes a client past 200 messages a second. Messages draw on
  // a bucket refilled at this rate up to a small burst; a move that finds it
  // empty waits, merged with the moves after it. So no second holds more than
  // burst + rate messages, well under the limit.
  const MESSAGES_PER_SECOND = 120;
  const MESSAGE_BURST = 40;
  const PASSING_NOTICE_MS = 8000;
  const RECONNECT_MIN_MS = 500;
  const RECONNECT_MAX_MS = 5000;

  const query = window.KESTRANE_QUERY || '';
  const $ = (id) => document.getElementById(id);
  const withToken = (path) => path + query;

  const { virtualKeyOf, isSystemKey, keyData } = window.KestraneKeys;
  const { keysForText, Typist, readClipboard } = window.KestranePaste;

  // ---- the picture: client point (CSS pixels from the picture's top-left
  // corner) to picture point and device point, as the Windows viewer maps a
  // mouse message whose client point is below its toolbar.
  const view = { scale: 1, skin: true, layout: null };

  function picturePoint(cx, cy) {
    return { x: Math.trunc(cx / view.scale), y: Math.trunc(cy / view.scale) };
  }

  function devicePoint(p) {
    if (!view.skin) return { x: p.x, y: p.y };
    return { x: p.x - view.layout.skin.screenX, y: p.y - view.layout.skin.screenY };
  }

  function onScreen(d) {
    return d.x >= 0 && d.x < SCREEN_WIDTH && d.y >= 0 && d.y < SCREEN_HEIGHT;
  }

  function clampToScreen(d) {
    return { x: Math.min(Math.max(d.x, 0), SCREEN_WIDTH - 1),
             y: Math.min(Math.max(d.y, 0), SCREEN_HEIGHT - 1) };
  }

  function hotSpotAt(p) {
    if (!view.skin) return null;
    for (const spot of view.layout.hotSpots) {
      if (spot.x <= p.x && p.x < spot.x + spot.w && spot.y <= p.y && p.y < spot.y + spot.h) {
        return spot;
      }
    }
    return null;
  }

  // ---- drawing: a 240 x 320 mirror in device pixels, shown scaled on the
  // visible canvas without smoothing.
  const canvas = $('screen');
  const picture = $('picture');
  const mirror = document.createElement('canvas');
  mirror.width = SCREEN_WIDTH;
  mirror.height = SCREEN_HEIGHT;
  const mirrorContext = mirror.getContext('2d');
  let screenContext = canvas.getContext('2d');
  // For scripts, tests and benchmarks: what the canvas shows, and the last
  // updates drawn (wall-clock ms, bytes with the header, the rectangle).
  const RECENT_UPDATES = 256;
  const shown = { generation: -1, updates: 0, bytes: 0, recent: [], lastSentAt: 0 };
  window.kestraneView = shown;

  function blit(x, y, w, h) {
    const s = view.scale;
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(mirror, x, y, w, h, x * s, y * s, w * s, h * s);
  }

  function place(element, x, y, w, h) {
    const s = view.scale;
    element.style.left = x * s + 'px';
    element.style.top = y * s + 'px';
    element.style.width = w * s + 'px';
    element.style.height = h * s + 'px';
  }

  function applyView() {
    const layout = view.layout;
    const s = view.scale;
    const skin = view.skin && layout !== null;
    const width = skin ? layout.skin.width : SCREEN_WIDTH;
    const height = skin ? layout.skin.height : SCREEN_HEIGHT;
    picture.style.width = width * s + 'px';
    picture.style.height = height * s + 'px';
    $('pieces').hidden = !skin;
    $('strip').hidden = !skin;
    if (skin) {
      for (const img of $('pieces').children) {
        place(img, +img.dataset.x, +img.dataset.y, +img.dataset.w, +img.dataset.h);
      }
      const sx = layout.skin.screenX;
      const sy = layout.skin.screenY;
      place($('strip'), sx, sy + SCREEN_HEIGHT, SCREEN_WIDTH + 2, 5);
      place(canvas, sx, sy, SCREEN_WIDTH, SCREEN_HEIGHT);
    } else {
      place(canvas, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    canvas.width = SCREEN_WIDTH * s;   // resizing clears the canvas and its settings
    canvas.height = SCREEN_HEIGHT * s;
    screenContext = canvas.getContext('2d');
    blit(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    $('scale1').setAttribute('aria-pressed', String(s === 1));
    $('scale2').setAttribute('aria-pressed', String(s === 2));
    $('skin').setAttribute('aria-pressed', String(view.skin));
    snapPicture();
  }

  // The picture sits on whole pixels, or the browser resamples the canvas and
  // the case, and client points would fall between the handheld's pixels.
  function snapPicture() {
    picture.style.marginLeft = picture.style.marginTop = '0px';
    const rect = picture.getBoundingClientRect();
    picture.style.marginLeft = (Math.ceil(rect.left) - rect.left) + 'px';
    picture.style.marginTop = (Math.ceil(rect.top) - rect.top) + 'px';
  }

  function buildSkin(layout) {
    const pieces = $('pieces');
    pieces.textContent = '';
    for (const piece of layout.skin.pieces) {
      const img = new Image();
      img.alt = '';
      img.draggable = false;
      img.src = withToken('skin/' + encodeURIComponent(piece.name) + '.png');
      Object.assign(img.dataset, { x: piece.x, y: piece.y, w: piece.w, h: piece.h });
      pieces.appendChild(img);
    }
  }

  // Updates are decoded in parallel but drawn in arrival order, so a later
  // rectangle always wins over an earlier one it overlaps.
  let drawQueue = Promise.resolve();

  function onScreenUpdate(buffer) {
    if (buffer.byteLength <= UPDATE_HEADER_BYTES) return;
    const header = new DataView(buffer, 0, UPDATE_HEADER_BYTES);
    const x = header.getUint16(0, true);
    const y = header.getUint16(2, true);
    const w = header.getUint16(4, true);
    const h = header.getUint16(6, true);
    const generation = header.getUint32(8, true);
    if (w === 0 || h === 0 || x + w > SCREEN_WIDTH || y + h > SCREEN_HEIGHT) return;
    const png = new Blob([new Uint8Array(buffer, UPDATE_HEADER_BYTES)], { type: 'image/png' });
    // No colour management: the canvas must hold the handheld's own values.
    const decoded = createImageBitmap(png, { colorSpaceConversion: 'none',
                                             premultiplyAlpha: 'none' });
    drawQueue = drawQueue.then(() => decoded).then((bitmap) => {
      mirrorContext.drawImage(bitmap, 0, 0, w, h, x, y, w, h);
      bitmap.close();
      blit(x, y, w, h);
      shown.generation = generation;
      shown.updates += 1;
      shown.bytes += buffer.byteLength;
      shown.recent.push({ generation: generation, at: performance.timeOrigin + performance.now(),
                          bytes: buffer.byteLength, x: x, y: y, w: w, h: h });
      if (shown.recent.length > RECENT_UPDATES) shown.recent.shift();
    }, () => { /* an undecodable rectangle is dropped; the next refresh mends it */ });
  }

  // ---- the session's state as the gateway reports it.
  const session = { connected: false, id: null, control: false, controller: null,
                    link: 'connecting', mode: 'high', recording: false, playing: false,
                    clients: 0 };

  const LINK_TEXT = { up: 'Connected', lost: 'Handheld lost',
                      connecting: 'Connecting to the handheld' };

  function showState() {
    const link = $('link');
    const linkState = session.connected ? session.link : 'connecting';
    link.className = 'badge ' + (LINK_TEXT[linkState] ? linkState : 'connecting');
    link.textContent = session.connected ? (LINK_TEXT[session.link] || session.link)
                                         : 'Reconnecting to the gateway';
    const role = $('role');
    role.className = 'badge ' + (session.control ? 'control' : 'viewer');
    role.textContent = !session.connected ? ''
        : session.control ? 'In control'
        : session.controller === null ? 'View only, nobody in control' : 'View only';
    $('clients').textContent = session.connected
        ? session.clients + (session.clients === 1 ? ' viewer' : ' viewers') : '';
    const activity = $('activity');
    activity.hidden = !(session.recording || session.playing);
    activity.textContent = session.recording ? 'Recording' : session.playing ? 'Playing' : '';
    const mine = session.connected && session.control;
    const control = $('control');
    control.disabled = !session.connected || session.control;
    for (const id of ['refresh', 'high', 'low', 'record']) $(id).disabled = !mine;
    const play = $('play');
    play.disabled = !mine || (!session.playing && $('recordings').value === '');
    play.textContent = session.playing ? 'Stop' : 'Play';
    play.title = session.playing ? 'Stop recording/playing' : 'Play recorded session';
    $('high').setAttribute('aria-pressed', String(session.mode === 'high'));
    $('low').setAttribute('aria-pressed', String(session.mode === 'low'));
    const record = $('record');
    record.classList.toggle('on', session.recording);
    record.textContent = session.recording ? 'Stop' : 'Record';
    record.title = session.recording ? 'Stop recording/playing' : 'Begin recording session';
    picture.classList.toggle('viewonly', session.connected && !session.control);
    picture.classList.toggle('lost', !session.connected || session.link !== 'up');
    document.title = 'Kestrane' + (linkState === 'up' ? '' : ' \u2014 ' + link.textContent);
    picture.title = session.connected && !session.control
        ? 'View only: take control to use the handheld' : '';
    snapPicture();  // the toolbar may have changed its height
  }

  function onState(message) {
    const wasRecording = session.recording;
    for (const field of ['link', 'mode', 'clients', 'controller', 'recording', 'playing']) {
      if (field in message) session[field] = message[field];
    }
    if (typeof message.control === 'boolean') session.control = message.control;
    if (message.type === 'hello') session.id = message.id;
    if (wasRecording && !session.recording) {
      // The file may be written just after the news: look again shortly.
      loadRecordings();
      setTimeout(loadRecordings, 1000);
    }
    showState();
  }

  // ---- the connection, kept up with a growing pause between attempts.
  let socket = null;
  let reconnectDelay = RECONNECT_MIN_MS;
  let refused = false;

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + location.pathname.replace(/[^/]*$/, '') + withToken('ws'));
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => { reconnectDelay = RECONNECT_MIN_MS; };
    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') { onScreenUpdate(event.data); return; }
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      if (message.type === 'hello') { session.connected = true; notice(''); }
      if (message.type === 'hello' || message.type === 'state') onState(message);
    };
    socket.onclose = (event) => {
      const wasConnected = session.connected;
      session.connected = false;
      session.control = false;
      releaseEverything();
      showState();
      if (event.code === 1008 || event.code === 1009) {
        notice('The gateway closed this page\'s connection (code ' + event.code +
               '): it refused a message. Reconnecting\u2026');
      }
      if (!wasConnected) reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_MAX_MS);
      if (!refused) setTimeout(connect, reconnectDelay);
    };
  }

  function notice(text) {
    const element = $('notice');
    element.textContent = text;
    element.hidden = !text;
  }

  // Input is sent only while in control; the gateway ignores it otherwise.
  const budget = { tokens: MESSAGE_BURST, refilledAt: 0, pendingMove: null, timer: 0 };

  function sendNow(message) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    socket.send(JSON.stringify(message));
    budget.tokens -= 1;
    shown.lastSentAt = performance.timeOrigin + performance.now();
  }

  function refill() {
    const now = performance.now();
    const earned = (now - budget.refilledAt) * MESSAGES_PER_SECOND / 1000;
    budget.tokens = Math.min(MESSAGE_BURST, budget.tokens + earned);
    budget.refilledAt = now;
  }

  function flushMove() {
    budget.timer = 0;
    if (budget.pendingMove === null) return;
    refill();
    if (budget.tokens < 1) {
      const wait = (1 - budget.tokens) * 1000 / MESSAGES_PER_SECOND;
      budget.timer = setTimeout(flushMove, Math.ceil(wait));
      return;
    }
    const move = budget.pendingMove;
    budget.pendingMove = null;
    sendNow(move);
  }

  function send(message) {
    if (message.type === 'pen' && message.action === 'move') {
      budget.pendingMove = message;
      if (budget.timer === 0) flushMove();
      return;
    }
    // Anything else goes at once, after the move it follows: a press or a
    // release is never merged away.
    if (budget.timer !== 0) { clearTimeout(budget.timer); budget.timer = 0; }
    if (budget.pendingMove !== null) { sendNow(budget.pendingMove); budget.pendingMove = null; }
    refill();
    sendNow(message);
  }

  function mayControl() { return session.connected && session.control; }

  // ---- the pen: pointer events for mouse, pen and touch alike.
  const stroke = { pointerId: null, last: null };
  const lastPress = { time: -Infinity, x: 0, y: 0, type: '' };

  function clientPoint(event) {
    const rect = picture.getBoundingClientRect();
    return { x: Math.floor(event.clientX - rect.left), y: Math.floor(event.clientY - rect.top) };
  }

  function penFlags(event, buttonDown) {
    return (buttonDown ? LEFT_BUTTON : 0) | (event.shiftKey ? SHIFT_FLAG : 0) |
           (event.ctrlKey ? CONTROL_FLAG : 0);
  }

  function sendPen(action, point, flags) {
    send({ type: 'pen', action: action, x: point.x, y: point.y, flags: flags });
  }

  // A second press close to the first in time and place is a double click,
  // which replaces its pen-down as WM_LBUTTONDBLCLK does; a third starts over.
  function isDoubleClick(event, c) {
    const slop = DOUBLE_CLICK_SLOP[event.pointerType] || DOUBLE_CLICK_SLOP.mouse;
    const double = lastPress.type === event.pointerType &&
        event.timeStamp - lastPress.time <= DOUBLE_CLICK_MS &&
        Math.abs(c.x - lastPress.x) <= slop && Math.abs(c.y - lastPress.y) <= slop;
    Object.assign(lastPress, double
        ? { time: -Infinity }
        : { time: event.timeStamp, x: c.x, y: c.y, type: event.pointerType });
    return double;
  }

  function flashHotSpot(spot) {
    const press = $('press');
    place(press, spot.x, spot.y, spot.w, spot.h);
    press.hidden = false;
    clearTimeout(flashHotSpot.timer);
    flashHotSpot.timer = setTimeout(() => { press.hidden = true; }, 150);
  }

  function onPointerDown(event) {
    picture.focus({ preventScroll: true });
    if (!view.layout || stroke.pointerId !== null) return;
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (!event.isPrimary) return;
    event.preventDefault();
    if (!mayControl()) return;
    const c = clientPoint(event);
    const double = isDoubleClick(event, c);
    const p = picturePoint(c.x, c.y);
    // A double click is not tested against the drawn buttons.
    const spot = double ? null : hotSpotAt(p);
    if (spot !== null) {
      flashHotSpot(spot);
      if (spot.key !== 0) send({ type: 'button', key: spot.key });  // the power button stays local
      return;
    }
    const d = devicePoint(p);
    if (!onScreen(d)) return;   // a press on the case or past the screen is dropped
    sendPen(double ? 'double' : 'down', d, penFlags(event, true));
    stroke.pointerId = event.pointerId;
    stroke.last = d;
    picture.setPointerCapture(event.pointerId);
  }

  // Moves and the release continue a stroke begun on the screen; off the
  // screen they stay at its edge.
  function strokePoint(event) {
    const c = clientPoint(event);
    return clampToScreen(devicePoint(picturePoint(c.x, c.y)));
  }

  function onPointerMove(event) {
    if (stroke.pointerId === null && view.layout !== null && event.pointerType === 'mouse') {
      const c = clientPoint(event);
      picture.style.cursor = hotSpotAt(picturePoint(c.x, c.y)) !== null ? 'pointer' : '';
    }
    if (event.pointerId !== stroke.pointerId) return;
    // The left button let go while another stays down: the stroke ends here.
    if (event.pointerType === 'mouse' && (event.buttons & 1) === 0) {
      endStroke(event, strokePoint(event));
      return;
    }
    const d = strokePoint(event);
    if (d.x === stroke.last.x && d.y === stroke.last.y) return;
    stroke.last = d;
    sendPen('move', d, penFlags(event, true));
  }

  function endStroke(event, point) {
    if (event.pointerId !== stroke.pointerId) return;
    stroke.pointerId = null;
    if (mayControl()) sendPen('up', point, penFlags(event, false));
  }

  // ---- keys: a key-up goes only for a key whose key-down was sent, and every
  // key still held is let go when the page loses the keyboard.
  const keysDown = new Map();  // event.code -> the key as sent

  function onKeyDown(event) {
    const k = virtualKeyOf(event);
    if (k === null || isSystemKey(event, k.vk)) return;
    event.preventDefault();
    if (!mayControl()) return;
    const isRepeat = keysDown.has(event.code);
    keysDown.set(event.code, k);
    send({ type: 'key', action: 'down', vk: k.vk, data: keyData(k, true, isRepeat) });
  }

  function onKeyUp(event) {
    const k = keysDown.get(event.code);
    if (k === undefined) return;
    event.preventDefault();
    keysDown.delete(event.code);
    send({ type: 'key', action: 'up', vk: k.vk, data: keyData(k, false, false) });
  }

  function releaseEverything() {
    for (const k of keysDown.values()) {
      send({ type: 'key', action: 'up', vk: k.vk, data: keyData(k, false, false) });
    }
    keysDown.clear();
    if (stroke.pointerId !== null) {
      const id = stroke.pointerId;
      stroke.pointerId = null;
      if (picture.hasPointerCapture(id)) picture.releasePointerCapture(id);
      if (mayControl()) sendPen('up', stroke.last, 0);
    }
  }

  // ---- the toolbar.
  // A recording that appears since the last look (one just stopped) is chosen.
  let knownRecordings = null;

  function loadRecordings() {
    fetch(withToken('api/recordings')).then((r) => (r.ok ? r.json() : [])).then((names) => {
      const select = $('recordings');
      let previous = select.value;
      if (knownRecordings !== null && Array.isArray(names)) {
        const fresh = names.filter((n) => !knownRecordings.includes(n));
        if (fresh.length > 0) previous = fresh[fresh.length - 1];
      }
      knownRecordings = Array.isArray(names) ? names : [];
      select.textContent = '';
      if (!Array.isArray(names) || names.length === 0) {
        select.add(new Option('No recordings', ''));
      }
      for (const name of Array.isArray(names) ? names : []) select.add(new Option(name, name));
      if ([...select.options].some((o) => o.value === previous)) select.value = previous;
      chooseRecording();
    }, () => {});
  }

  function chooseRecording() {
    const name = $('recordings').value;
    const link = $('download');
    link.setAttribute('aria-disabled', String(name === ''));
    link.href = name ? withToken('api/recordings/' + encodeURIComponent(name)) : '#';
    link.download = name;
    showState();
  }

  function timestamp() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
           two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  function saveScreenshot() {
    const link = document.createElement('a');
    link.href = withToken('api/screenshot.png');
    link.download = 'kestrane-' + timestamp() + '.png';
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  // A message of its own in the notice line, gone after a while unless
  // something else has been said there since.
  function passingNotice(text) {
    notice(text);
    setTimeout(() => { if ($('notice').textContent === text) notice(''); }, PASSING_NOTICE_MS);
  }

  const typist = Typist(send, mayControl);

  function paste() {
    if (!mayControl() || !view.layout || !Array.isArray(view.layout.typing)) {
      passingNotice('Paste types into the handheld only while you are in control.');
      return;
    }
    readClipboard().then((text) => {
      if (text === null || text === '') return;
      const typed = keysForText(text, view.layout.typing, view.layout.typingLimit);
      if (typed.error) passingNotice('Nothing was pasted: ' + typed.error + '.');
      else typist.type(typed.keys);
    });
  }

  function bindToolbar() {
    const actions = {
      refresh: () => send({ type: 'refresh' }),
      screenshot: saveScreenshot,
      scale1: () => { view.scale = 1; applyView(); },
      scale2: () => { view.scale = 2; applyView(); },
      skin: () => { view.skin = !view.skin; applyView(); },
      high: () => send({ type: 'mode', mode: 'high' }),
      low: () => send({ type: 'mode', mode: 'low' }),
      record: () => send({ type: 'record', action: session.recording ? 'stop' : 'start' }),
      play: () => {
        const name = $('recordings').value;
        // The gateway's stop ends a playback as well as a recording.
        if (session.playing) send({ type: 'record', action: 'stop' });
        else if (name) send({ type: 'play', name: name });
      },
      control: () => send({ type: 'control' }),
      paste: paste,
    };
    for (const id of Object.keys(actions)) {
      $(id).addEventListener('click', () => {
        actions[id]();
        picture.focus({ preventScroll: true });  // the keyboard goes back to the handheld
      });
    }
    $('recordings').addEventListener('change', chooseRecording);
    $('recordings').addEventListener('focus', loadRecordings);
  }

  function bindInput() {
    picture.addEventListener('pointerdown', onPointerDown);
    picture.addEventListener('pointermove', onPointerMove);
    picture.addEventListener('pointerup', (e) => endStroke(e, strokePoint(e)));
    // A stroke whose pointer is taken away ends where it was, never left down.
    picture.addEventListener('pointercancel', (e) => endStroke(e, stroke.last));
    picture.addEventListener('lostpointercapture', (e) => endStroke(e, stroke.last));
    picture.addEventListener('contextmenu', (e) => e.preventDefault());
    picture.addEventListener('keydown', onKeyDown);
    picture.addEventListener('keyup', onKeyUp);
    picture.addEventListener('blur', releaseEverything);
    window.addEventListener('blur', releaseEverything);
    window.addEventListener('resize', snapPicture);
  }

  function loadLayout() {
    fetch(withToken('api/layout')).then((response) => {
      if (response.status === 401) {
        refused = true;
        throw new Error('This gateway needs its token: open the address it printed, with ?token=.');
      }
      if (!response.ok) {
        throw new Error('The gateway gave no layout (HTTP ' + response.status + ').');
      }
      return response.json();
    }).then((layout) => {
      view.layout = layout;
      buildSkin(layout);
      applyView();
      loadRecordings();
      connect();
      picture.focus({ preventScroll: true });
    }).catch((error) => {
      notice(error.message || String(error));
      if (!refused) setTimeout(() => { notice(''); loadLayout(); }, RECONNECT_MAX_MS);
    });
  }

  bindToolbar();
  bindInput();
  showState();
  loadLayout();
})();
