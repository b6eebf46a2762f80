"""Several pages on one session: the first is in control and the others view
only until they take it; every page shows the same screen, and only the page
in control reaches the handheld."""

from browser_harness import PEN_DOWN, PEN_UP, check, expect_canvas, shown_high, wait_for
from checks_input import new_events
from harness import case_layout
from page_input import pens, picture_point

_APP1 = case_layout.hot_spot('app1')
CALENDAR_BUTTON = (_APP1[0] + 11, _APP1[1] + 11)   # the first application button, in skin pixels


def run(session, report):
    host = session.start_host()
    gateway = session.start_gateway(host)
    first = session.open_page(gateway.url())
    second = session.open_page(gateway.url())

    def roles():
        check(first.wait_state(lambda link, role: link == 'Connected' and role == 'In control'),
              'first page: %s / %s' % (first.text('link'), first.text('role')))
        check(second.wait_state(lambda link, role: role == 'View only'),
              'second page: %s' % second.text('role'))
        check(wait_for(lambda: '2 viewers' in second.text('clients'), 5),
              'second page counts %r' % second.text('clients'))
        check(not second.driver.find_element('id', 'control').get_attribute('disabled'),
              'the view-only page cannot take control')

    report('the first page is in control, the second views only', roles)

    def same_change():
        before = host.true_screen()
        first.tap(*CALENDAR_BUTTON)
        check(wait_for(lambda: host.true_screen() != before, 5), 'the button changed nothing')
        for page in (first, second):
            expect_canvas(page, host, shown_high, 1)

    report('both pages show the change the one in control made', same_change)

    def only_control_sends():
        before = len(host.events())
        second.tap(100, 200)
        first.tap(*picture_point(10, 20, 1, True))
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 10, 20), (PEN_UP, 10, 20)], 'pens %s' % got)
        second.click('control')
        check(second.wait_state(lambda link, role: role == 'In control'),
              'taking control: second page is %s' % second.text('role'))
        check(first.wait_state(lambda link, role: role == 'View only'),
              'the first page did not become view only')
        before = len(host.events())
        first.tap(100, 200)
        second.tap(*picture_point(30, 40, 1, True))
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 30, 40), (PEN_UP, 30, 40)], 'after the hand-over: %s' % got)

    report('only the page in control sends input; "Take control" hands it over',
           only_control_sends)

    def leaving():
        third = session.open_page(gateway.url())
        check(third.wait_state(lambda link, role: role == 'View only'), 'third page not viewing')
        third.close()
        session.pages.remove(third)
        check(wait_for(lambda: gateway.status()['clients'] == 2, 5), 'the third page stayed')
        before = len(host.events())
        second.tap(*picture_point(50, 60, 1, True))
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 50, 60), (PEN_UP, 50, 60)], 'after a page left: %s' % got)
        expect_canvas(first, host, shown_high, 1)

    report('a page joining and leaving disturbs neither the session nor the others', leaving)

    def controller_leaves():
        second.close()
        session.pages.remove(second)
        check(first.wait_state(lambda link, role: role == 'View only, nobody in control'),
              'with the page in control gone the first says %r' % first.text('role'))
        first.click('control')
        check(first.wait_state(lambda link, role: role == 'In control'),
              'the first page could not take control: %r' % first.text('role'))
        before = len(host.events())
        first.tap(*picture_point(70, 80, 1, True))
        got = pens(new_events(host, before, 2))
        check(got == [(PEN_DOWN, 70, 80), (PEN_UP, 70, 80)], 'after taking control: %s' % got)

    report('when the page in control leaves, the others say so and one can take it',
           controller_leaves)
