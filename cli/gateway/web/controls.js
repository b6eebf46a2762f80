// The toolbar and the status line: the session's controls, the badges that
// show the link and who is in control, the recordings, the screenshot and
// Paste, and the notice line below the picture.
import { pageUrl } from './urls.js';
import { download } from './download.js';
import { keysForText, Typist, readClipboard } from './paste.js';

const PASSING_NOTICE_MS = 8000;
// A stopped recording's file may be written just after the news: look again after this.
const RECORDING_SETTLE_MS = 1000;
const LINK_TEXT = { up: 'Connected', lost: 'Handheld lost',
                    connecting: 'Connecting to the handheld' };

const $ = (id) => document.getElementById(id);

function timestamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
         two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
}

export class Controls {
  constructor(display, connection) {
    this.display = display;
    this.connection = connection;
    this.picture = display.picture;
    // A recording that appears since the last look (one just stopped) is chosen.
    this.knownRecordings = null;
    this.typist = new Typist((m) => connection.send(m), () => connection.mayControl());
    this.bind();
    this.show();
  }

  bind() {
    const send = (message) => this.connection.send(message);
    const actions = {
      refresh: () => send({ type: 'refresh' }),
      screenshot: () => download('api/screenshot.png', 'kestrane-' + timestamp() + '.png'),
      scale1: () => this.display.setScale(1),
      scale2: () => this.display.setScale(2),
      skin: () => this.display.toggleSkin(),
      high: () => send({ type: 'mode', mode: 'high' }),
      low: () => send({ type: 'mode', mode: 'low' }),
      record: () => send({ type: 'record',
                           action: this.connection.state.recording ? 'stop' : 'start' }),
      play: () => this.play(),
      control: () => send({ type: 'control' }),
      paste: () => this.paste(),
    };
    for (const id of Object.keys(actions)) {
      $(id).addEventListener('click', () => {
        actions[id]();
        this.show();
        this.picture.focus({ preventScroll: true });  // the keyboard goes back to the handheld
      });
    }
    $('recordings').addEventListener('change', () => this.chooseRecording());
    $('recordings').addEventListener('focus', () => this.loadRecordings());
    window.addEventListener('resize', () => this.display.snap());
  }

  play() {
    const name = $('recordings').value;
    // The gateway's stop ends a playback as well as a recording.
    if (this.connection.state.playing) this.connection.send({ type: 'record', action: 'stop' });
    else if (name) this.connection.send({ type: 'play', name: name });
  }

  // ---- what the gateway said.
  onState(message, before) {
    if (message.type === 'hello') this.notice('');
    if (before.recording && !this.connection.state.recording) {
      this.loadRecordings();
      setTimeout(() => this.loadRecordings(), RECORDING_SETTLE_MS);
    }
    this.show();
  }

  onClose(code) {
    this.show();
    if (code === 1008 || code === 1009) {
      this.notice('The gateway closed this page\'s connection (code ' + code +
                  '): it refused a message. Reconnecting\u2026');
    }
  }

  show() {
    this.showLink();
    this.showButtons();
    this.showPicture();
    this.display.snap();  // the toolbar may have changed its height
  }

  showLink() {
    const session = this.connection.state;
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
    document.title = 'Kestrane' + (linkState === 'up' ? '' : ' \u2014 ' + link.textContent);
  }

  showButtons() {
    const session = this.connection.state;
    const mine = this.connection.mayControl();
    $('control').disabled = !session.connected || session.control;
    for (const id of ['refresh', 'high', 'low', 'record']) $(id).disabled = !mine;
    const play = $('play');
    play.disabled = !mine || (!session.playing && $('recordings').value === '');
    play.textContent = session.playing ? 'Stop' : 'Play';
    play.title = session.playing ? 'Stop recording/playing' : 'Play recorded session';
    const pressed = (id, on) => $(id).setAttribute('aria-pressed', String(on));
    pressed('high', session.mode === 'high');
    pressed('low', session.mode === 'low');
    pressed('scale1', this.display.scale === 1);
    pressed('scale2', this.display.scale === 2);
    pressed('skin', this.display.skin);
    const record = $('record');
    record.classList.toggle('on', session.recording);
    record.textContent = session.recording ? 'Stop' : 'Record';
    record.title = session.recording ? 'Stop recording/playing' : 'Begin recording session';
  }

  showPicture() {
    const session = this.connection.state;
    const viewOnly = session.connected && !session.control;
    this.picture.classList.toggle('viewonly', viewOnly);
    this.picture.classList.toggle('lost', !session.connected || session.link !== 'up');
    this.picture.title = viewOnly ? 'View only: take control to use the handheld' : '';
  }

  notice(text) {
    const element = $('notice');
    element.textContent = text;
    element.hidden = !text;
  }

  // A message of its own in the notice line, gone after a while unless
  // something else has been said there since.
  passingNotice(text) {
    this.notice(text);
    setTimeout(() => { if ($('notice').textContent === text) this.notice(''); }, PASSING_NOTICE_MS);
  }

  // ---- recordings.
  loadRecordings() {
    fetch(pageUrl('api/recordings')).then((r) => (r.ok ? r.json() : [])).then((names) => {
      const list = Array.isArray(names) ? names : [];
      const select = $('recordings');
      let previous = select.value;
      if (this.knownRecordings !== null) {
        const fresh = list.filter((n) => !this.knownRecordings.includes(n));
        if (fresh.length > 0) previous = fresh[fresh.length - 1];
      }
      this.knownRecordings = list;
      select.textContent = '';
      if (list.length === 0) select.add(new Option('No recordings', ''));
      for (const name of list) select.add(new Option(name, name));
      if ([...select.options].some((o) => o.value === previous)) select.value = previous;
      this.chooseRecording();
    }, () => {});
  }

  chooseRecording() {
    const name = $('recordings').value;
    const link = $('download');
    link.setAttribute('aria-disabled', String(name === ''));
    link.href = name ? pageUrl('api/recordings/' + encodeURIComponent(name)) : '#';
    link.download = name;
    this.show();
  }

  // ---- Paste.
  paste() {
    const layout = this.display.layout;
    if (!this.connection.mayControl() || !layout || !Array.isArray(layout.typing)) {
      this.passingNotice('Paste types into the handheld only while you are in control.');
      return;
    }
    readClipboard().then((text) => {
      if (text === null || text === '') return;
      const typed = keysForText(text, layout.typing, layout.typingLimit);
      if (typed.error) this.passingNotice('Nothing was pasted: ' + typed.error + '.');
      else this.typist.type(typed.keys);
    });
  }
}
