// Every address the page uses, relative to the page's own, so that the page
// works wherever the gateway serves it (at / or under a prefix). With a
// token in force every request carries it: this module was loaded with it
// (index.html adds it to each module), and passes it on.
export const tokenQuery = new URL(import.meta.url).search;

// `path` has no leading '/': it is relative to the page.
export function pageUrl(path) {
  return path + tokenQuery;
}

export function socketUrl(path) {
  const url = new URL(pageUrl(path), location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.href;
}
