// The lab's overview: every handheld of the gateway with a thumbnail of its
// screen, its link state and who is in control, each a link to its own page.
// It asks for the state of them all twice a second, and for a handheld's
// picture only when its screen changed; it is no viewer and takes no control.
'use strict';

(() => {
  const POLL_MS = 500;
  const LINK_TEXT = { up: 'Connected', lost: 'Handheld lost',
                      connecting: 'Connecting to the handheld' };
  const token = new URLSearchParams(location.search).get('token');
  const query = token ? '?token=' + encodeURIComponent(token) : '';
  const list = document.getElementById('handhelds');
  const cards = new Map();   // name -> { item, img, state, control, generation }

  const withQuery = (path, extra) =>
    path + (query || (extra ? '?' : '')) + (extra ? (query ? '&' : '') + extra : '');

  function makeCard(name) {
    const item = document.createElement('li');
    item.className = 'handheld';
    item.dataset.name = name;
    const link = document.createElement('a');
    link.href = withQuery('h/' + encodeURIComponent(name) + '/');
    const img = document.createElement('img');
    img.alt = 'Screen of ' + name;
    const title = document.createElement('div');
    title.className = 'name';
    title.textContent = name;
    const state = document.createElement('div');
    state.className = 'state';
    const control = document.createElement('div');
    control.className = 'control';
    link.append(img, title, state, control);
    item.appendChild(link);
    list.appendChild(item);
    return { item, img, state, control, generation: null };
  }

  function controlText(status) {
    const viewers = status.clients === 1 ? '1 viewer' : status.clients + ' viewers';
    if (status.controller === null) return viewers + ', nobody in control';
    return viewers + ', viewer ' + status.controller + ' in control';
  }

  function show(status) {
    let card = cards.get(status.name);
    if (!card) {
      card = makeCard(status.name);
      cards.set(status.name, card);
    }
    card.item.classList.toggle('up', status.link === 'up');
    card.item.classList.toggle('lost', status.link === 'lost');
    card.item.classList.toggle('down', status.link !== 'up');
    card.item.dataset.link = status.link;
    card.state.textContent = LINK_TEXT[status.link] || status.link;
    card.control.textContent = controlText(status);
    if (status.link === 'up' && status.generation !== card.generation) {
      card.generation = status.generation;
      card.img.src = withQuery('h/' + encodeURIComponent(status.name) + '/api/screenshot.png',
                               'g=' + status.generation);
    }
  }

  async function poll() {
    const message = document.getElementById('message');
    try {
      const response = await fetch(withQuery('api/status'), { cache: 'no-store' });
      if (!response.ok) throw new Error('the gateway answered ' + response.status);
      const body = await response.json();
      const handhelds = body.handhelds || [];
      handhelds.forEach(show);
      const up = handhelds.filter((h) => h.link === 'up').length;
      document.getElementById('summary').textContent =
        up + ' of ' + handhelds.length + ' connected';
      message.textContent = '';
    } catch (error) {
      message.textContent = 'The gateway does not answer: ' + error.message;
    }
    setTimeout(poll, POLL_MS);
  }

  poll();
})();
