"""End-to-end harness: a private Xvfb, a Wine prefix, the handheld host and
kestrane.exe under Wine, driven with xdotool and watched through screenshots,
the host's event log and its true screen.

Every process is started here and stopped here by its own process id."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from types import SimpleNamespace

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools',
                                'artwork'))
import case_layout  # noqa: E402  the case's geometry, the table the programs are built from

WINE_ENV = {'WINEDEBUG': '-all', 'WINEDLLOVERRIDES': 'mscoree,mshtml='}
TOOLBAR_HEIGHT = 28          # CreateToolbarEx's toolbar with 16 x 16 buttons
CASE_WIDTH, CASE_HEIGHT = case_layout.PICTURE
CASE_SCREEN_X, CASE_SCREEN_Y = case_layout.SCREEN


def hot_spot_centre(name):
    """The client point, at scale 1 with the case, of the named drawn button's centre."""
    x, y, w, h, _ = case_layout.hot_spot(name)
    return x + w // 2, TOOLBAR_HEIGHT + y + h // 2


POWER_CENTRE = hot_spot_centre('power')
BUTTON_PITCH, FIRST_BUTTON_X, BUTTON_Y = 23, 11, 14

# Toolbar positions of the commands.
REFRESH, SCREENDUMP, SCALE1, SCALE2, SKIN, RECORD, PLAY, STOP, LOW, HIGH, ABOUT = range(11)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout, interval=0.1):
    """The predicate's first true result within the time, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def stop_process(process, timeout=5.0):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Xvfb:
    def __init__(self, workdir, screen='1400x1200x24'):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(workdir, 'xvfb.log'), 'wb')
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', screen, '-nolisten', 'tcp'], pass_fds=(write_end,), stdout=self.log, stderr=self.log)
        os.close(write_end)
        number = b''
        deadline = time.monotonic() + 10
        while not number.endswith(b'\n') and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            stop_process(self.process)
            raise Failure('Xvfb did not start')
        self.display = ':' + number.decode().strip()

    def stop(self):
        stop_process(self.process)
        self.log.close()


class Desktop:
    """X commands against one display."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *args, check_result=False):
        # A window that goes away under `import` can leave it waiting for ever.
        try:
            result = subprocess.run(list(args), env=self.env, capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure('%s did not finish within 30 s' % args[0])
        if check_result and result.returncode != 0:
            raise Failure('%s failed: %s' % (args[0], result.stderr.decode(errors='replace')))
        return result

    def windows(self, title):
        """Windows named exactly `title` (xdotool's own search ignores case)."""
        out = self.run('xdotool', 'search', '--name', '^%s$' % re.escape(title)).stdout.decode()
        return [int(w) for w in out.split() if self.name(int(w)) == title]

    def name(self, window):
        return self.run('xdotool', 'getwindowname', str(window)).stdout.decode().rstrip('\n')

    def _geometry_fields(self, window):
        out = self.run('xdotool', 'getwindowgeometry', '--shell', str(window)).stdout.decode()
        return {k: int(v) for k, v in (line.split('=', 1) for line in out.split() if '=' in line)
                if v.lstrip('-').isdigit()}

    def geometry(self, window):
        fields = self._geometry_fields(window)
        return fields.get('WIDTH', 0), fields.get('HEIGHT', 0)

    def centre(self, window):
        f = self._geometry_fields(window)
        return f.get('X', 0) + f.get('WIDTH', 0) / 2.0, f.get('Y', 0) + f.get('HEIGHT', 0) / 2.0

    def click(self, window, x, y, button=1, repeat=1):
        args = ['xdotool', 'mousemove', '--window', str(window), str(x), str(y), 'click']
        if repeat > 1:
            args += ['--repeat', str(repeat), '--delay', '80']
        self.run(*(args + [str(button)]))

    def drag(self, window, points):
        x, y = points[0]
        self.run('xdotool', 'mousemove', '--window', str(window), str(x), str(y), 'mousedown', '1')
        for x, y in points[1:]:
            self.run('xdotool', 'mousemove', '--window', str(window), str(x), str(y))
            time.sleep(0.03)
        self.run('xdotool', 'mouseup', '1')

    def key(self, window, *keys):
        self.run('xdotool', 'key', '--window', str(window), *keys)

    def type_text(self, text):
        self.run('xdotool', 'type', '--delay', '30', text)

    def screenshot(self, window, save_as=None):
        """The window's pixels as an Image; optionally also saved as PNG."""
        out = self.run('import', '-window', str(window), '-depth', '8', 'ppm:-').stdout
        if save_as:
            self.run('import', '-window', str(window), save_as)
        return Image.from_ppm(out)


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        match = re.match(rb'P6\s+(\d+)\s+(\d+)\s+(\d+)\s', data)
        if not match:
            raise Failure('no screenshot')
        width, height = int(match.group(1)), int(match.group(2))
        return Image(width, height, data[match.end():match.end() + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]


def expand5(v):
    return (v << 3) | (v >> 2)


LOW_COLOR_PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
    (128, 128, 0), (128, 128, 128), (192, 192, 192), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]


def widen565(v):
    """RGB565 to 8-bit channels, top bits repeated, as codec/rgb565.h does."""
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def displayed_high(rgb565):
    """What the window shows for a handheld pixel in high colour: its own 5-6-5 value."""
    return widen565(rgb565)


def narrow888(rgb):
    """The 5-6-5 value whose channels are the top bits of an 8-bit pixel."""
    r, g, b = rgb
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


def exact_screen_mismatches(image, truth, origin):
    """Screen pixels (at scale 1) whose 5-6-5 value is not the handheld's."""
    ox, oy = origin
    if image.width < ox + 240 or image.height < oy + 320:
        return [('window is %dx%d, too small for the screen' % (image.width, image.height),)]
    return [((x, y), hex(narrow888(image.pixel(ox + x, oy + y))), hex(truth[y * 240 + x]))
            for y in range(320) for x in range(240)
            if narrow888(image.pixel(ox + x, oy + y)) != truth[y * 240 + x]]


def low_colour_index(v):
    """The agent's colour table: the nearest palette colour, ties to the lower index."""
    rgb = widen565(v)
    distances = [sum((a - b) ** 2 for a, b in zip(rgb, c)) for c in LOW_COLOR_PALETTE]
    return distances.index(min(distances))


def displayed_low(rgb565):
    return LOW_COLOR_PALETTE[low_colour_index(rgb565)]


def compare_screen(image, truth, origin, scale, expected, tolerance, step=3):
    """Mismatching sample points between the window and the host's screen.
    truth: 76 800 RGB565 values; origin: the screen's top-left in the window."""
    bad = []
    ox, oy = origin
    if image.width < ox + 240 * scale or image.height < oy + 320 * scale:
        return [('window is %dx%d, too small for the screen' % (image.width, image.height),)]
    for y in list(range(1, 320, step)) + [319]:
        for x in range(1, 240, step):
            want = expected(truth[y * 240 + x])
            for dy in range(scale):
                for dx in range(scale):
                    got = image.pixel(ox + x * scale + dx, oy + y * scale + dy)
                    if max(abs(a - b) for a, b in zip(got, want)) > tolerance:
                        bad.append(((x, y), got, want))
    return bad


def screen_origin(scale, skin):
    if not skin:
        return 0, TOOLBAR_HEIGHT
    return CASE_SCREEN_X * scale, TOOLBAR_HEIGHT + CASE_SCREEN_Y * scale


def client_size(scale, skin):
    """The toolbar over the whole case or the bare screen."""
    width, height = (CASE_WIDTH, CASE_HEIGHT) if skin else (240, 320)
    return width * scale, TOOLBAR_HEIGHT + height * scale


def greyed(rgb565):
    """What the window shows for a handheld pixel while the handheld is away."""
    r, g, b = rgb565 >> 11, (rgb565 >> 6) & 31, rgb565 & 31
    grey = 6 + ((r * 77 + g * 150 + b * 29) >> 8) // 2
    return (expand5(grey),) * 3


class WinePrefix:
    """A fresh prefix in a temporary folder, set up once per run."""

    def __init__(self, path, display):
        self.path = path
        self.env = dict(os.environ, WINEPREFIX=path, DISPLAY=display, **WINE_ENV)

    def boot(self):
        os.makedirs(self.path, exist_ok=True)
        subprocess.run(['wineboot', '-i'], env=self.env, capture_output=True, timeout=120)
        self.wait_idle()

    def keep_server(self):
        """Keeps the prefix's wineserver running between the group's programs: a
        program started while the server of the last one is shutting down can
        fail to start at all."""
        # Where no server runs yet this one becomes it, and stays in the foreground.
        self.server = subprocess.Popen(['wineserver', '-p'], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_server(self):
        subprocess.run(['wineserver', '-k'], env=self.env, capture_output=True, timeout=30)
        server = getattr(self, 'server', None)
        if server is not None:
            stop_process(server)

    def wait_idle(self, timeout=15):
        """Waits for the prefix's wineserver to end once its last program has."""
        try:
            subprocess.run(['wineserver', '-w'], env=self.env, capture_output=True,
                           timeout=timeout)
        except subprocess.TimeoutExpired:
            pass


class Paths:
    """Where the programs under test are."""

    def __init__(self, native_build, windows_build):
        self.host = os.path.join(native_build, 'handheld', 'kestrane-handheld')
        self.viewer = os.path.join(windows_build, 'viewer', 'win32', 'kestrane.exe')
        self.native_build = native_build


class Host:
    """kestrane-handheld on a free port (or `port`), with an event log and a dump file."""

    def __init__(self, paths, workdir, root=None, extra=(), port=0):
        self.workdir = workdir
        self.event_log = os.path.join(workdir, 'events.log')
        self.dump = os.path.join(workdir, 'screen.ppm')
        port_file = os.path.join(workdir, 'host.port')
        for stale in (self.event_log, self.dump, port_file):
            if os.path.exists(stale):
                os.remove(stale)
        args = [paths.host, '--port', str(port), '--port-file', port_file, '--event-log',
                self.event_log, '--dump', self.dump, '--fixed-time', '2024-05-01T09:30Z']
        if root:
            args += ['--root', root]
        self.log = open(os.path.join(workdir, 'host.log'), 'ab')
        # The hosts of a group share one log; this host's lines start here.
        self.log_start = os.path.getsize(self.log.name)
        self.process = subprocess.Popen(args + list(extra), stdout=self.log, stderr=self.log)
        port = wait_for(lambda: _read(port_file).strip(), 10)
        if not port:
            self.stop()
            raise Failure('the handheld host did not start (see %s)' % self.log.name)
        self.port = int(port)

    def events(self):
        return [line for line in _read(self.event_log).splitlines() if line.strip()]

    def sessions_started(self):
        """Sessions this host has started, from its part of the log."""
        with open(self.log.name, 'rb') as f:
            f.seek(self.log_start)
            mine = f.read().decode(errors='replace')
        return len(re.findall(r'session \d+ started', mine))

    def true_screen(self):
        """The host's screen now, as 76 800 RGB565 values."""
        if os.path.exists(self.dump):
            os.remove(self.dump)
        self.process.send_signal(signal.SIGUSR1)
        data = wait_for(lambda: _complete_ppm(self.dump), 5)
        check(data, 'the host wrote no screen dump')
        image = Image.from_ppm(data)
        check((image.width, image.height) == (240, 320), 'dump is not 240 x 320')
        rgb = image.rgb
        return [((rgb[i] >> 3) << 11) | ((rgb[i + 1] >> 2) << 5) | (rgb[i + 2] >> 3)
                for i in range(0, len(rgb), 3)]

    def stop(self):
        stop_process(self.process)
        self.log.close()


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ''


def _complete_ppm(path):
    try:
        with open(path, 'rb') as f:
            data = f.read()
    except OSError:
        return None
    return data if len(data) >= 240 * 320 * 3 + 11 else None


class Viewer:
    """kestrane.exe under Wine, talking to the host on `port` (None: no host)."""

    def __init__(self, paths, prefix, workdir, port, name='viewer'):
        env = dict(prefix.env)
        env['KESTRANE_HANDHELD'] = str(port if port else free_port())
        self.log_path = os.path.join(workdir, name + '.log')
        self.log = open(self.log_path, 'ab')
        self.process = subprocess.Popen(['wine', paths.viewer], env=env, stdout=self.log,
                                        stderr=self.log)
        self.started = time.monotonic()

    def output(self):
        """What the viewer wrote on its standard error (its debug lines)."""
        return _read(self.log_path)

    def exit_code(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        stop_process(self.process)
        self.log.close()


class Session:
    """One group of checks: its own Xvfb and work folder, the shared prefix, a
    copy of kestrane.exe whose folder (and so RECORDED_DATA) is the work folder."""

    def __init__(self, paths, prefix_path, name, screen=None):
        self.paths = paths
        self.name = name
        self.workdir = tempfile.mkdtemp(prefix='kestrane-e2e-%s-' % name)
        self.xvfb = Xvfb(self.workdir, screen) if screen else Xvfb(self.workdir)
        self.desktop = Desktop(self.xvfb.display)
        self.prefix = WinePrefix(prefix_path, self.xvfb.display)
        self.prefix.keep_server()
        self.app_dir = os.path.join(self.workdir, 'app')
        os.makedirs(self.app_dir)
        shutil.copy(paths.viewer, self.app_dir)
        self.app = Paths(paths.native_build, '')
        self.app.host = paths.host
        self.app.viewer = os.path.join(self.app_dir, 'kestrane.exe')
        self.processes = []

    def start_host(self, **kwargs):
        host = Host(self.paths, self.workdir, **kwargs)
        self.processes.append(host)
        return host

    def stop_started_since(self, count):
        """Stops what was started after the first `count` processes: a check
        that failed half-way leaves no window or host for the next one."""
        while len(self.processes) > count:
            self.processes.pop().stop()

    def start_viewer(self, port, name='viewer'):
        viewer = Viewer(self.app, self.prefix, self.workdir, port, name)
        self.processes.append(viewer)
        return viewer

    def main_window(self, viewer, timeout=60):
        def found():
            if viewer.process.poll() is not None:
                raise Failure('the viewer ended early with %s; its output: %s' % (
                    viewer.process.returncode, viewer.output()[-400:]))
            windows = self.desktop.windows('Kestrane')
            return windows[0] if windows else None
        window = wait_for(found, timeout, 0.2)
        check(window, 'the viewer window did not appear')
        return window

    def dialog(self, title, timeout=10):
        """The window named `title`, with the pointer over it: without a window
        manager the keyboard follows the pointer."""
        windows = wait_for(lambda: self.desktop.windows(title), timeout, 0.2)
        check(windows, 'no "%s" window appeared' % title)
        self.desktop.run('xdotool', 'mousemove', '--window', str(windows[0]), '4', '4')
        return windows[0]

    def gone(self, title, timeout=5):
        return wait_for(lambda: not self.desktop.windows(title), timeout, 0.2)

    def toolbar(self, window, button):
        self.desktop.click(window, FIRST_BUTTON_X + BUTTON_PITCH * button, BUTTON_Y)
        # Away from the toolbar, so that no tooltip covers the screen area.
        self.desktop.run('xdotool', 'mousemove', '1390', '1190')

    def wait_size(self, window, size, timeout=5):
        return wait_for(lambda: self.desktop.geometry(window) == size, timeout, 0.2)

    def screenshot_path(self, label):
        folder = os.environ.get('KESTRANE_E2E_SHOTS')
        if not folder:
            return None
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, '%s-%s.png' % (self.name, label))

    def close(self, keep=False):
        for process in reversed(self.processes):
            process.stop()
        self.prefix.stop_server()
        self.prefix.wait_idle()
        self.xvfb.stop()
        if not keep:
            shutil.rmtree(self.workdir, ignore_errors=True)


def live_viewer(session, settle=1.0):
    """A host, and a viewer on it showing its screen (then `settle` seconds
    more): what the checks of a group work on, as one record."""
    host = session.start_host()
    viewer = session.start_viewer(host.port)
    window = session.main_window(viewer)
    wait_for(lambda: any(host.true_screen()), 5)
    time.sleep(settle)
    return SimpleNamespace(session=session, host=host, viewer=viewer, window=window,
                           desktop=session.desktop)
