// A download the page starts itself: the file at `path` (relative to the
// page) saved under `name`.
import { pageUrl } from './urls.js';

export function download(path, name) {
  const link = document.createElement('a');
  link.href = pageUrl(path);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
}
