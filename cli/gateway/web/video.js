// The page's "Record video": the gateway films the screen into its
// recordings folder; stopping offers the film as a download. One film at a
// time per gateway: a page that finds one running can stop it.
'use strict';

(function () {
  const query = window.KESTRANE_QUERY || '';
  const button = document.getElementById('video');
  let recording = false;
  let busy = false;

  function show(problem) {
    button.classList.toggle('on', recording);
    button.textContent = recording ? 'Stop video' : 'Record video';
    button.title = problem || (recording ? 'Stop the video and download it'
                                         : 'Record a video of the screen (MP4)');
    button.disabled = busy;
  }

  // The custom header marks the request as the page's own: another site's
  // form cannot send it, and its scripts may not without the gateway's leave.
  async function post(action) {
    const response = await fetch('api/video/' + action + query, {
      method: 'POST', headers: { 'X-Kestrane-Client': 'page' } });
    const body = await response.json().catch(() => ({}));
    return { ok: response.ok, status: response.status, body: body };
  }

  function download(name) {
    const link = document.createElement('a');
    link.href = 'api/videos/' + encodeURIComponent(name) + query;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  async function toggle() {
    busy = true;
    show();
    let problem = '';
    try {
      const reply = await post(recording ? 'stop' : 'start');
      if (reply.ok) {
        recording = !recording;
        if (!recording) download(reply.body.name);
      } else if (reply.status === 409) {
        recording = !recording;  // another page started or stopped it: follow
        problem = reply.body.error || '';
      } else {
        problem = 'Record video failed: ' + (reply.body.error || 'HTTP ' + reply.status);
      }
    } catch (error) {
      problem = 'Record video failed: ' + error.message;
    }
    busy = false;
    show(problem);
  }

  button.addEventListener('click', toggle);
  show();
})();
