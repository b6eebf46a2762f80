// The page's "Record video": the gateway films the screen into its
// recordings folder; stopping offers the film as a download. One film at a
// time per gateway: a page that finds one running can stop it.
import { pageUrl } from './urls.js';
import { download } from './download.js';

export class VideoButton {
  constructor(button) {
    this.button = button;
    this.recording = false;
    this.busy = false;
    button.addEventListener('click', () => this.toggle());
    this.show();
  }

  show(problem) {
    const button = this.button;
    button.classList.toggle('on', this.recording);
    button.textContent = this.recording ? 'Stop video' : 'Record video';
    button.title = problem || (this.recording ? 'Stop the video and download it'
                                              : 'Record a video of the screen (MP4)');
    button.disabled = this.busy;
  }

  async toggle() {
    this.busy = true;
    this.show();
    let problem = '';
    try {
      const reply = await post(this.recording ? 'stop' : 'start');
      if (reply.ok) {
        this.recording = !this.recording;
        const name = reply.body.name;
        if (!this.recording) download('api/videos/' + encodeURIComponent(name), name);
      } else if (reply.status === 409) {
        this.recording = !this.recording;  // another page started or stopped it: follow
        problem = reply.body.error || '';
      } else {
        problem = 'Record video failed: ' + (reply.body.error || 'HTTP ' + reply.status);
      }
    } catch (error) {
      problem = 'Record video failed: ' + error.message;
    }
    this.busy = false;
    this.show(problem);
  }
}

// The custom header marks the request as the page's own: another site's
// form cannot send it, and its scripts may not without the gateway's leave.
async function post(action) {
  const response = await fetch(pageUrl('api/video/' + action), {
    method: 'POST', headers: { 'X-Kestrane-Client': 'page' } });
  const body = await response.json().catch(() => ({}));
  return { ok: response.ok, status: response.status, body: body };
}
