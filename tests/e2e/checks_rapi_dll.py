"""The viewer's binding to the platform's rapi.dll: with our stand-in rapi.dll
beside kestrane.exe and KESTRANE_HANDHELD unset, the viewer takes the remote
API from the DLL (which finds the host through KESTRANE_RAPI_DLL_TARGET) and
shows the handheld's screen; with KESTRANE_HANDHELD set it ignores the DLL."""

import os
import shutil
import subprocess

from harness import (POWER_CENTRE, check, compare_screen, displayed_high,
                     free_port, screen_origin, wait_for)

HIGH_TOLERANCE = 8
# OutputDebugStringA reaches Wine's log on this channel.
DEBUG_CHANNELS = '-all,+debugstr'


class DllViewer:
    """kestrane.exe with rapi.dll beside it, and the given remote-API settings."""

    def __init__(self, session, app_dir, name, settings):
        env = dict(session.prefix.env, WINEDEBUG=DEBUG_CHANNELS)
        for key in ('KESTRANE_HANDHELD', 'KESTRANE_RAPI_DLL_TARGET'):
            env.pop(key, None)
        env.update(settings)
        self.log_path = os.path.join(session.workdir, name + '.log')
        self.log = open(self.log_path, 'ab')
        self.process = subprocess.Popen(['wine', os.path.join(app_dir, 'kestrane.exe')], env=env,
                                        stdout=self.log, stderr=self.log)

    def debug_output(self):
        with open(self.log_path, 'rb') as f:
            return f.read().decode('latin-1')

    def exit_code(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def app_with_dll(session):
    """A folder holding kestrane.exe and the stand-in rapi.dll of the same build."""
    windows_build = os.path.dirname(os.path.dirname(os.path.dirname(session.paths.viewer)))
    dll = os.path.join(windows_build, 'rapi', 'rapi.dll')
    check(os.path.exists(dll), 'no stand-in rapi.dll at %s' % dll)
    folder = os.path.join(session.workdir, 'app-rapi')
    os.makedirs(folder, exist_ok=True)
    shutil.copy(session.paths.viewer, folder)
    shutil.copy(dll, folder)
    return folder


def shows_host_screen(session, host, viewer, label):
    window = session.main_window(viewer)
    origin = screen_origin(1, True)
    bad = {}

    def matches():
        truth = host.true_screen()
        image = session.desktop.screenshot(window)
        bad['points'] = compare_screen(image, truth, origin, 1, displayed_high, HIGH_TOLERANCE)
        return not bad['points'] and any(v != 0 for v in truth)

    ok = wait_for(matches, 15, 0.3)
    session.desktop.screenshot(window, session.screenshot_path(label))
    check(ok, '%s: %d sample points differ' % (label, len(bad.get('points', []))))
    return window


def close_with_power_button(session, viewer, window):
    session.desktop.click(window, *POWER_CENTRE)
    code = viewer.exit_code(15)
    check(code == 0, 'the viewer ended with %s, want 0' % code)


def run(session, report):
    app_dir = app_with_dll(session)

    def bound_to_dll():
        host = session.start_host()
        viewer = DllViewer(session, app_dir, 'dll',
                           {'KESTRANE_RAPI_DLL_TARGET': str(host.port)})
        session.processes.append(viewer)
        window = shows_host_screen(session, host, viewer, 'rapi-dll')
        output = viewer.debug_output()
        check('kestrane: remote API: rapi.dll (' in output,
              'the viewer did not report binding rapi.dll: %r' % output[-400:])
        close_with_power_button(session, viewer, window)
        host.stop()

    report('without KESTRANE_HANDHELD the viewer binds rapi.dll and shows the screen through it',
           bound_to_dll)

    def handheld_wins():
        host = session.start_host()
        # The DLL points nowhere: only the stand-in can reach the host.
        viewer = DllViewer(session, app_dir, 'stand-in',
                           {'KESTRANE_HANDHELD': str(host.port),
                            'KESTRANE_RAPI_DLL_TARGET': str(free_port())})
        session.processes.append(viewer)
        window = shows_host_screen(session, host, viewer, 'stand-in')
        output = viewer.debug_output()
        check('kestrane: remote API: the TCP stand-in (KESTRANE_HANDHELD is set)' in output,
              'the viewer did not report the stand-in: %r' % output[-400:])
        close_with_power_button(session, viewer, window)
        host.stop()

    report('with KESTRANE_HANDHELD set the viewer uses the stand-in beside rapi.dll',
           handheld_wins)
