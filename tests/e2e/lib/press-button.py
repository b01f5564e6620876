#!/usr/bin/env python3
"""Reads or presses a program's screen as assistive technology does (AT-SPI).

Usage: press-button.py [--texts] APPLICATION BUTTON [TIMEOUT_SECONDS]

For a desktop without a keyboard or pointer (a headless Wayland compositor):
the program's toolkit answers the accessibility bus whatever its display is.
Waits until the application shows a push button with that name, then runs the
button's own action ("click"), or with --texts prints the texts of the
application's labels, one a line, and leaves the button alone. Exits 0 then,
1 when no such button showed.
"""
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def nodes(node, role, depth=0):
    if node is None or depth > 40:
        return
    try:
        if node.get_role() == role:
            yield node
        for i in range(node.get_child_count()):
            yield from nodes(node.get_child_at_index(i), role, depth + 1)
    except gi.repository.GLib.Error:
        return


def application_named(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def main():
    args = sys.argv[1:]
    texts = args[:1] == ['--texts']
    if texts:
        args = args[1:]
    application, name = args[0], args[1]
    timeout = float(args[2]) if len(args) > 2 else 20
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        app = application_named(application)
        button = next((b for b in nodes(app, Atspi.Role.PUSH_BUTTON) if b.get_name() == name), None)
        if button is not None and texts:
            for label in nodes(app, Atspi.Role.LABEL):
                print(label.get_name())
            return 0
        if button is not None:
            action = button.get_action_iface()
            if action is not None and action.do_action(0):
                print('pressed')
                return 0
        time.sleep(0.2)
    print(f'no button "{name}" in application "{application}"', file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
