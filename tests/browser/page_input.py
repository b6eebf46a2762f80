"""Pen and keys from the page, as the handheld's event log records them: taps,
drags and double clicks at the point the Windows viewer would send, at scale 1
and 2 with and without the case; presses off the screen dropped and strokes
that leave it held at its edge; keys with the Windows viewer's rules; the
drawn hardware buttons."""

import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from browser_harness import KEY_UP, PEN_DOWN, PEN_UP, WINDOWS_KEY, check
from harness import wait_for
# The drawn buttons and the key each sends: the Windows viewer's own hot-spots.
from checks_input import BUTTONS, POWER, new_events, parse
from harness import CASE_SCREEN_X, CASE_SCREEN_Y


def picture_point(x, y, scale, skin):
    """A picture point (CSS pixels) of handheld pixel (x, y): the last one of
    its scale x scale block, so that a rounding mapping would miss it."""
    if skin:
        x, y = x + CASE_SCREEN_X, y + CASE_SCREEN_Y
    return x * scale + scale - 1, y * scale + scale - 1


def set_view(page, scale, skin):
    page.click('scale%d' % scale)
    if page.driver.find_element('id', 'skin').get_attribute('aria-pressed') != str(skin).lower():
        page.click('skin')


def pens(events):
    return [(e[1], e[4], e[5]) for e in events if e[0] == 'pen']


def keys_of(events):
    return [(e[1], e[3]) for e in events if e[0] == 'key']


def key_pair(key):
    if key == 0x86 or 0xC0 <= key <= 0xC6:
        return [(WINDOWS_KEY, 0), (key, 0), (WINDOWS_KEY, KEY_UP), (key, KEY_UP)]
    return [(key, 0), (key, KEY_UP)]


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    page = session.open_page(gateway.url())

    def after(action, count):
        before = len(host.events())
        action()
        return new_events(host, before, count)

    def tap_and_drag(scale, skin):
        set_view(page, scale, skin)
        x, y = 100, 150
        got = pens(after(lambda: page.tap(*picture_point(x, y, scale, skin)), 2))
        check(got == [(PEN_DOWN, x, y), (PEN_UP, x, y)], 'tap gave %s' % got)
        path = [(40, 200), (60, 205), (80, 210), (100, 215), (120, 220)]
        steps = [('move',) + picture_point(*path[0], scale, skin), ('down',)]
        for point in path[1:]:
            steps += [('pause', 0.03), ('move',) + picture_point(*point, scale, skin)]
        got = pens(after(lambda: page.pointer(steps + [('up',)]), len(path) + 1))
        check(got[0] == (PEN_DOWN,) + path[0] and got[-1] == (PEN_UP,) + path[-1],
              'drag gave %s' % got)
        check({p[1:] for p in got[1:-1]} == set(path[1:]), 'drag moves %s' % got)

    for scale, skin in [(1, True), (2, True), (1, False), (2, False)]:
        report('a tap and a drag arrive at the mapped points (scale %d, %s)'
               % (scale, 'case' if skin else 'no case'),
               lambda scale=scale, skin=skin: tap_and_drag(scale, skin))

    def fast_drag():
        set_view(page, 1, True)
        path = [(20 + i % 200, 40 + i // 2) for i in range(400)]
        steps = [('move',) + picture_point(*path[0], 1, True), ('down',)]
        steps += [('move',) + picture_point(*p, 1, True) for p in path[1:]] + [('up',)]
        got = pens(after(lambda: page.pointer(steps), 3))
        check(got[0] == (PEN_DOWN,) + path[0] and got[-1] == (PEN_UP,) + path[-1],
              'fast drag: %s ... %s' % (got[:2], got[-2:]))
        check(page.text('link') == 'Connected' and page.text('role') == 'In control',
              'after a fast drag the page is %r / %r' % (page.text('link'), page.text('role')))

    report('a fast drag of 400 moves ends where it ended, the page still connected', fast_drag)

    def double_click():
        set_view(page, 2, True)
        x, y = 120, 60
        cx, cy = picture_point(x, y, 2, True)

        def click_twice():
            page.pointer([('move', cx, cy), ('down',), ('up',), ('pause', 0.05), ('down',),
                          ('up',)])
        got = pens(after(click_twice, 7))
        check(got == [(PEN_DOWN, x, y), (PEN_UP, x, y)] * 3 + [(PEN_UP, x, y)],
              'double click gave %s' % got)

    report('a double click gives down, up, the double click, up', double_click)

    def touch():
        set_view(page, 1, True)
        x, y = 60, 250
        cx, cy = picture_point(x, y, 1, True)
        got = pens(after(lambda: page.tap(cx, cy, kind='touch'), 2))
        check(got == [(PEN_DOWN, x, y), (PEN_UP, x, y)], 'touch tap gave %s' % got)
        # After a pause: a press there at once would make a double tap of the tap.
        steps = [('pause', 0.6), ('move', cx, cy), ('down',), ('pause', 0.03),
                 ('move', cx + 20, cy + 10), ('up',), ('pause', 0.6),
                 ('down',), ('up',), ('pause', 0.05), ('down',), ('up',)]
        got = pens(after(lambda: page.pointer(steps, kind='touch'), 10))
        end = (x + 20, y + 10)
        # the drag, a tap, then the double tap (down, up, down, up on the handheld), up
        check(got == [(PEN_DOWN, x, y), (PEN_DOWN,) + end, (PEN_UP,) + end] +
              [(PEN_DOWN,) + end, (PEN_UP,) + end] * 3 + [(PEN_UP,) + end],
              'touch drag then double tap gave %s' % got)

    report('a finger taps, drags and double taps like the mouse', touch)

    def off_the_screen():
        set_view(page, 1, True)
        marker = (5, 5)

        def press_on_case_then_marker():
            page.tap(30, 300)                     # the left bezel, no drawn button there
            page.tap(20, CASE_SCREEN_Y + 160)     # a drawn button's column, but no button
            page.tap(*picture_point(*marker, 1, True))
        got = pens(after(press_on_case_then_marker, 2))
        check(got == [(PEN_DOWN,) + marker, (PEN_UP,) + marker],
              'presses on the case sent %s' % got)
        steps = [('move',) + picture_point(200, 100, 1, True), ('down',), ('pause', 0.03),
                 ('move', 330, 100 + CASE_SCREEN_Y), ('pause', 0.03), ('move', 330, 5), ('up',)]
        got = pens(after(lambda: page.pointer(steps), 4))
        check(got == [(PEN_DOWN, 200, 100), (PEN_DOWN, 239, 100), (PEN_DOWN, 239, 0),
                      (PEN_UP, 239, 0)], 'stroke off the screen gave %s' % got)

    report('a press off the screen is dropped; a stroke leaving it stays at its edge',
           off_the_screen)

    def keys():
        table = [
            (lambda a: a.send_keys('a'), [(0x41, 0), (0x41, KEY_UP)]),
            (lambda a: a.send_keys('`'), key_pair(0xC0)),   # a special key: the Windows key first
            (lambda a: a.key_down(Keys.SHIFT).send_keys('b').key_up(Keys.SHIFT),
             [(0x10, 0), (0x42, 0), (0x42, KEY_UP), (0x10, KEY_UP)]),
            (lambda a: a.send_keys(Keys.ENTER), [(0x0D, 0), (0x0D, KEY_UP)]),
            (lambda a: a.send_keys(Keys.ARROW_LEFT), [(0x25, 0), (0x25, KEY_UP)]),
            # Alt combinations and F10 are system keys: nothing, then the marker.
            (lambda a: a.key_down(Keys.ALT).send_keys('x').key_up(Keys.ALT).send_keys(Keys.F10)
             .send_keys('m'), [(0x4D, 0), (0x4D, KEY_UP)]),
        ]
        page.js('document.getElementById("picture").focus()')
        for build, want in table:
            def press():
                build(ActionChains(page.driver)).perform()
            got = keys_of(after(press, len(want)))
            check(got == want, 'keys gave %s, want %s' % (got, want))

        def auto_repeat():   # Selenium cannot hold a key: the repeats are dispatched
            page.js("""const p = document.getElementById('picture');
                for (const [type, repeat] of [['keydown', false], ['keydown', true],
                                              ['keydown', true], ['keyup', false]])
                  p.dispatchEvent(new KeyboardEvent(type, {code: 'KeyR', key: 'r', repeat}));""")
        got = keys_of(after(auto_repeat, 4))
        check(got == [(0x52, 0)] * 3 + [(0x52, KEY_UP)], 'a held key gave %s' % got)

        def hold_then_leave():
            ActionChains(page.driver).key_down('q').perform()
            page.js('document.getElementById("picture").blur()')
        got = keys_of(after(hold_then_leave, 2))
        check(got == [(0x51, 0), (0x51, KEY_UP)], 'a key held as the page lost focus: %s' % got)
        ActionChains(page.driver).key_up('q').perform()

    report('keys arrive with the Windows viewer\'s rules (special keys, Shift, Alt, F10, '
           'auto-repeat, focus)', keys)

    def hardware_buttons(scale, buttons):
        set_view(page, scale, True)
        for (x, y, w, h), key in buttons:
            want = key_pair(key)
            events = after(lambda: page.tap((x + w // 2) * scale, (y + h // 2) * scale), len(want))
            check(keys_of(events) == want and not pens(events),
                  'button at %d,%d (scale %d) sent %s' % (x, y, scale, events))

    report('each drawn hardware button sends its keys and no pen event (scale 1)',
           lambda: hardware_buttons(1, BUTTONS))
    report('the drawn buttons follow the doubled picture (scale 2)',
           lambda: hardware_buttons(2, [BUTTONS[0], BUTTONS[4], BUTTONS[9]]))

    def power_button():
        set_view(page, 1, True)
        before = len(host.events())
        px, py, pw, ph = POWER
        page.tap(px + pw // 2, py + ph // 2)
        page.tap(*picture_point(7, 7, 1, True))
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 7, 7), (PEN_UP, 7, 7)], 'power button then tap gave %s' % got)
        check(not keys_of(parse(host.events()[before:])), 'the power button sent keys')

    report('the drawn power button sends nothing and leaves the page working', power_button)


    def paste():
        # The real clipboard API, granted as a user would grant it.
        page.driver.execute_cdp_cmd('Browser.grantPermissions', {
            'origin': page.js('return location.origin'), 'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
        page.js('document.getElementById("picture").focus();'
                'return navigator.clipboard.writeText(arguments[0]);', 'Hi, 5~\r\nz')
        # Shift around capitals and symbols, CR LF as one Return; '~' is typed
        # plain, as kestrane-cli types it, not as the hardware button 0xC0.
        want = ([(0x10, 0)] + key_pair(0x48) + [(0x10, KEY_UP)] + key_pair(0x49) + key_pair(0xBC) +
                key_pair(0x20) + key_pair(0x35) + [(0x10, 0), (0xC0, 0), (0xC0, KEY_UP), (0x10, KEY_UP)] +
                key_pair(0x0D) + key_pair(0x5A))
        got = keys_of(after(lambda: page.click('paste'), len(want)))
        check(got == want, 'Paste typed %s, want %s' % (got, want))

        # Text that cannot be typed: a message, and nothing sent.
        page.js('return navigator.clipboard.writeText(arguments[0]);', 'ok \u00e9t\u00e9')
        before = len(host.events())
        page.click('paste')
        wanted = "Nothing was pasted: cannot type '\u00e9' (U+00E9), character 4: only printable ASCII"
        check(wait_for(lambda: wanted in page.text('notice'), 5),
              'no refusal shown: %r' % page.text('notice'))
        time.sleep(0.5)
        check(not keys_of(parse(host.events()[before:])), 'refused text still sent keys')

        # Without the clipboard API the text is asked for.
        page.js('Object.defineProperty(navigator, "clipboard", {value: undefined, configurable: true})')
        def typed_in_prompt():
            page.click('paste')
            alert = page.driver.switch_to.alert
            alert.send_keys('Ok')
            alert.accept()
        got = keys_of(after(typed_in_prompt, 6))
        check(got == [(0x10, 0)] + key_pair(0x4F) + [(0x10, KEY_UP)] + key_pair(0x4B),
              'the prompt\'s text typed %s' % got)

    report('Paste types the clipboard text, refuses what cannot be typed, and asks without '
           'the clipboard API', paste)
