// The page's WebSocket to the gateway, kept up with a growing pause between
// attempts, and the shared session's state as the gateway reports it.
// Messages keep to the gateway's limits: each fits its size, and they draw
// on a bucket refilled well under its rate (a move that finds the bucket
// empty waits, merged with the moves after it).
import { socketUrl } from './urls.js';

const RECONNECT_MIN_MS = 500;
export const RECONNECT_MAX_MS = 5000;
// Of the gateway's messages a second: the bucket's rate and its burst. No
// second then holds more than burst + rate messages, well under the limit.
const RATE_SHARE = 0.6;
const BURST_SHARE = 0.2;

export class Connection {
  // `handlers`: onUpdate(buffer) for a screen update, onState(message,
  // before) when the state changed (`before` is the state as it was), and
  // onClose(code) when the connection is gone.
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = null;
    this.reconnectDelay = RECONNECT_MIN_MS;
    this.state = { connected: false, id: null, control: false, controller: null,
                   link: 'connecting', mode: 'high', recording: false, playing: false,
                   clients: 0 };
    this.limits = null;
    this.budget = { tokens: 0, refilledAt: 0, pendingMove: null, timer: 0 };
    // For scripts, tests and benchmarks: when input last went (wall-clock ms).
    this.lastSentAt = 0;
    this.encoder = new TextEncoder();
  }

  // Connects, within the limits the gateway's layout states.
  open(layout) {
    const perSecond = layout.messagesPerSecond;
    this.limits = { bytes: layout.messageBytes, rate: perSecond * RATE_SHARE,
                    burst: Math.floor(perSecond * BURST_SHARE) };
    this.budget.tokens = this.limits.burst;
    this.connect();
  }

  connect() {
    const socket = new WebSocket(socketUrl('ws'));
    this.socket = socket;
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => { this.reconnectDelay = RECONNECT_MIN_MS; };
    socket.onmessage = (event) => this.receive(event.data);
    socket.onclose = (event) => this.closed(event.code);
  }

  receive(data) {
    if (typeof data !== 'string') { this.handlers.onUpdate(data); return; }
    let message;
    try { message = JSON.parse(data); } catch (e) { return; }
    if (message.type !== 'hello' && message.type !== 'state') return;
    const before = Object.assign({}, this.state);
    const state = this.state;
    if (message.type === 'hello') {
      state.connected = true;
      state.id = message.id;
    }
    for (const field of ['link', 'mode', 'clients', 'controller', 'recording', 'playing']) {
      if (field in message) state[field] = message[field];
    }
    if (typeof message.control === 'boolean') state.control = message.control;
    this.handlers.onState(message, before);
  }

  closed(code) {
    const wasConnected = this.state.connected;
    this.state.connected = false;
    this.state.control = false;
    this.handlers.onClose(code);
    if (!wasConnected) this.reconnectDelay = Math.min(this.reconnectDelay * 2, RECONNECT_MAX_MS);
    setTimeout(() => this.connect(), this.reconnectDelay);
  }

  // Input goes only while in control; the gateway ignores it otherwise.
  mayControl() {
    return this.state.connected && this.state.control;
  }

  send(message) {
    const budget = this.budget;
    if (message.type === 'pen' && message.action === 'move') {
      budget.pendingMove = message;
      if (budget.timer === 0) this.flushMove();
      return;
    }
    // Anything else goes at once, after the move it follows: a press or a
    // release is never merged away.
    if (budget.timer !== 0) { clearTimeout(budget.timer); budget.timer = 0; }
    if (budget.pendingMove !== null) {
      this.sendNow(budget.pendingMove);
      budget.pendingMove = null;
    }
    this.refill();
    this.sendNow(message);
  }

  sendNow(message) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return;
    const text = JSON.stringify(message);
    // The gateway would close the connection for it: such a message is dropped.
    if (this.encoder.encode(text).length > this.limits.bytes) return;
    this.socket.send(text);
    this.budget.tokens -= 1;
    this.lastSentAt = performance.timeOrigin + performance.now();
  }

  refill() {
    const budget = this.budget;
    const now = performance.now();
    const earned = (now - budget.refilledAt) * this.limits.rate / 1000;
    budget.tokens = Math.min(this.limits.burst, budget.tokens + earned);
    budget.refilledAt = now;
  }

  flushMove() {
    const budget = this.budget;
    budget.timer = 0;
    if (budget.pendingMove === null) return;
    this.refill();
    if (budget.tokens < 1) {
      const wait = (1 - budget.tokens) * 1000 / this.limits.rate;
      budget.timer = setTimeout(() => this.flushMove(), Math.ceil(wait));
      return;
    }
    const move = budget.pendingMove;
    budget.pendingMove = null;
    this.sendNow(move);
  }
}
