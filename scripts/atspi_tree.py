# SPDX-License-Identifier: MIT
"""The window's accessibility tree as a screen reader walks it over AT-SPI.

Shared by scripts/accessibility-dump.sh and scripts/screen_reader_check.py; both run inside a
session whose accessibility bus the window has joined.
"""
import time


def find(root, predicate, depth=0):
    """The first accessible under `root`, itself included, for which `predicate` holds.

    A window busy with a calculation may drop a request, and an accessible may go away while
    it is read: a branch that fails is passed over, as a reader would.
    """
    if root is None or depth > 30:
        return None
    try:
        if predicate(root):
            return root
        for child in root:
            found = find(child, predicate, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def application(name="ravelind", timeout=30, interval=0.2):
    """The application `name` on the accessibility bus, waiting up to `timeout` seconds."""
    import pyatspi

    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.name == name:
                    return app
            except Exception:
                continue
        time.sleep(interval)
    return None
