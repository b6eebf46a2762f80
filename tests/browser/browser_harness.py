"""Browser tests' harness: the handheld host (from the end-to-end harness),
`kestrane-cli serve` in front of it, and headless Chromium pages driven with
Selenium, whose canvas pixels and input reach the host's screen and event log.

Every process is started here and stopped here by its own process id."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e'))

from harness import (LOW_COLOR_PALETTE, Failure, Host, check, free_port,  # noqa: E402,F401
                     low_colour_index, stop_process, wait_for)

CHROMIUM = os.environ.get('KESTRANE_CHROMIUM') or shutil.which('chromium') or '/usr/bin/chromium'
CHROMEDRIVER = (os.environ.get('KESTRANE_CHROMEDRIVER') or shutil.which('chromedriver')
                or '/usr/bin/chromedriver')

PEN_DOWN, PEN_UP = 0x8003, 0x8005   # the host logs a move with the pen-down flags
KEY_UP = 0x2
WINDOWS_KEY = 0x5B


class Skip(Exception):
    """The group's feature is not in this build."""


def widen(v, bits):
    return (v << (8 - bits)) | (v >> (2 * bits - 8))


def shown_high(rgb565):
    return (widen(rgb565 >> 11, 5), widen((rgb565 >> 5) & 63, 6), widen(rgb565 & 31, 5))


def shown_low(rgb565):
    return LOW_COLOR_PALETTE[low_colour_index(rgb565)]


class Paths:
    def __init__(self, native_build):
        native_build = os.path.abspath(native_build)
        self.host = os.path.join(native_build, 'handheld', 'kestrane-handheld')
        self.cli = os.path.join(native_build, 'cli', 'kestrane-cli')


def http_get(url, headers=None, timeout=5):
    """(status, headers, body) of a GET; never raises for an HTTP status."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


class Gateway:
    """kestrane-cli serve on a free loopback port, in front of `host`, or of
    the {name: host} of a lab (`lab`)."""

    def __init__(self, paths, workdir, host, token=None, port=None, lab=None):
        self.port = port or free_port()
        self.token = token
        self.lab = lab
        self.base = 'http://127.0.0.1:%d' % self.port
        self.recordings = os.path.join(workdir, 'RECORDED_DATA')
        args = [paths.cli, 'serve', '--listen', '127.0.0.1:%d' % self.port,
                '--recordings', self.recordings]
        if token:
            args += ['--token', token]
        for name, member in (lab or {}).items():
            args += ['--handheld', '%s=127.0.0.1:%d' % (name, member.port)]
        self.env = dict(os.environ, KESTRANE_HANDHELD=str(host.port) if host else '')
        self.log = open(os.path.join(workdir, 'gateway.log'), 'ab')
        self.process = subprocess.Popen(args, env=self.env, stdout=self.log, stderr=self.log,
                                        cwd=workdir)
        if not wait_for(lambda: self._up(), 15, 0.2):
            self.stop()
            raise Failure('the gateway did not come up with the link (see %s)' % self.log.name)

    def url(self, path='/'):
        if not self.token:
            return self.base + path
        return self.base + path + ('&' if '?' in path else '?') + 'token=' + self.token

    def status(self):
        code, _, body = http_get(self.url('/api/status'))
        return json.loads(body) if code == 200 else None

    def _up(self):
        if self.process.poll() is not None:
            raise Failure('the gateway ended with %s (see %s)' % (self.process.returncode,
                                                                  self.log.name))
        try:
            status = self.status()
        except (OSError, ValueError):
            return False
        if status is not None and self.lab:
            return all(entry['link'] == 'up' for entry in status['handhelds'])
        return status is not None and status.get('link') == 'up'

    def stop(self):
        stop_process(self.process)
        self.log.close()


class Page:
    """One headless Chromium with the gateway's page open."""

    def __init__(self, workdir, name='page'):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        self.profile = tempfile.mkdtemp(prefix='profile-', dir=workdir)
        for arg in ['--headless=new', '--disable-gpu', '--disable-background-networking',
                    '--disable-component-update', '--disable-sync', '--no-first-run',
                    '--window-size=1000,1300', '--user-data-dir=' + self.profile]:
            options.add_argument(arg)
        self.downloads = os.path.join(workdir, name + '-downloads')
        options.add_experimental_option('prefs', {
            'download.default_directory': self.downloads, 'download.prompt_for_download': False})
        if hasattr(os, 'geteuid') and os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # Chromium refuses to start as root without it
        log = os.path.join(workdir, name + '-chromedriver.log')
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER, log_output=log),
                                       options=options)

    def open(self, url, connected=True):
        self.driver.get(url)
        if connected:
            check(wait_for(lambda: (self.shown() or {}).get('updates', 0) > 0, 10),
                  'the page drew no screen update')

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shown(self):
        """What the page's canvas shows and the last updates it drew (main.js's
        shown()), or None before the page's modules are in."""
        return self.js('return import("./main.js").then((m) => m.shown(), () => null)')

    def click(self, element_id):
        self.driver.find_element('id', element_id).click()

    def text(self, element_id):
        return self.driver.find_element('id', element_id).text

    def origin(self):
        """The picture's top-left corner in viewport pixels."""
        rect = self.js('const r = document.getElementById("picture").getBoundingClientRect();'
                       'return [r.left, r.top];')
        return rect[0], rect[1]

    def pointer(self, steps, kind='mouse'):
        """Runs pointer steps at picture points: ('move', x, y), ('down',), ('up',),
        ('pause', seconds), with a mouse or a finger (kind 'touch')."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        ox, oy = self.origin()
        actions = ActionBuilder(self.driver, mouse=PointerInput(kind, kind), duration=0)
        for step in steps:
            if step[0] == 'move':
                actions.pointer_action.move_to_location(int(ox + step[1]), int(oy + step[2]))
            elif step[0] == 'down':
                actions.pointer_action.pointer_down()
            elif step[0] == 'up':
                actions.pointer_action.pointer_up()
            elif step[0] == 'pause':
                actions.pointer_action.pause(step[1])
        actions.perform()
        ActionChains(self.driver).reset_actions()

    def tap(self, x, y, kind='mouse'):
        self.pointer([('move', x, y), ('down',), ('up',)], kind)

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        self.js('document.getElementById("picture").focus()')
        ActionChains(self.driver).send_keys(*keys).perform()

    def downloaded(self, timeout=10):
        """The first finished download's (name, bytes), or None."""
        def finished():
            names = [n for n in os.listdir(self.downloads) if not n.endswith('.crdownload')] \
                if os.path.isdir(self.downloads) else []
            return names[0] if names else None
        name = wait_for(finished, timeout, 0.2)
        if not name:
            return None
        with open(os.path.join(self.downloads, name), 'rb') as f:
            return name, f.read()

    def canvas_pixels(self):
        """(width, height, RGBA bytes) of the visible screen canvas."""
        data = self.js("""
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 0x8000)
              s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return [c.width, c.height, btoa(s)];""")
        return data[0], data[1], base64.b64decode(data[2])

    def wait_state(self, predicate, timeout=5):
        """Waits until the page's role and link badges satisfy the predicate."""
        return wait_for(lambda: predicate(self.text('link'), self.text('role')), timeout)

    def close(self):
        try:
            self.driver.quit()
        except Exception:  # a crashed browser is already gone
            pass


def canvas_mismatches(page, truth, expected, scale):
    """Handheld pixels whose scale x scale block on the canvas differs from
    `expected`(truth pixel); at most a few are listed."""
    width, height, rgba = page.canvas_pixels()
    if (width, height) != (240 * scale, 320 * scale):
        return ['canvas is %dx%d at scale %d' % (width, height, scale)]
    bad = []
    for y in range(320):
        for x in range(240):
            want = expected(truth[y * 240 + x])
            for dy in range(scale):
                i = ((y * scale + dy) * width + x * scale) * 4
                for dx in range(scale):
                    got = tuple(rgba[i + 4 * dx:i + 4 * dx + 3])
                    if got != want:
                        bad.append(((x, y), got, want))
                        if len(bad) >= 5:
                            return bad
    return bad


def expect_canvas(page, host, expected, scale, timeout=6):
    """Waits until the canvas shows the host's true screen exactly."""
    last = []

    def matches():
        truth = host.true_screen()
        last[:] = canvas_mismatches(page, truth, expected, scale)
        return not last
    check(wait_for(matches, timeout, 0.3), 'canvas differs from the handheld: %s' % last)


class Session:
    """One group of checks: a work folder, a host, a gateway and pages."""

    def __init__(self, native_build, name):
        self.paths = Paths(native_build)
        self.name = name
        self.workdir = tempfile.mkdtemp(prefix='kestrane-browser-%s-' % name)
        self.processes = []
        self.pages = []

    def start_host(self, extra=(), port=0):
        host = Host(self.paths, self.workdir, extra=extra, port=port)
        self.processes.append(host)
        return host

    def start_gateway(self, host, token=None, port=None):
        gateway = Gateway(self.paths, self.workdir, host, token, port)
        self.processes.append(gateway)
        return gateway

    def start_lab(self, names, token=None, extra=()):
        """A host for each name (with the host options `extra`), each in a
        folder of its own, behind one gateway."""
        hosts = {}
        for name in names:
            folder = os.path.join(self.workdir, name)
            os.mkdir(folder)
            hosts[name] = Host(self.paths, folder, extra=extra)
            self.processes.append(hosts[name])
        gateway = Gateway(self.paths, self.workdir, None, token, lab=hosts)
        self.processes.append(gateway)
        return hosts, gateway

    def open_page(self, url, connected=True):
        page = Page(self.workdir, 'page%d' % len(self.pages))
        self.pages.append(page)
        page.open(url, connected)
        return page

    def close(self, keep=False):
        for page in self.pages:
            page.close()
        for process in reversed(self.processes):
            process.stop()
        if not keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
