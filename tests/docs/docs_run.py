"""What the two documentation runners share (check-examples.py for the
guide's pages, run-example.py for the programs of examples/): the
environment a documented program runs in, and how outputs are compared."""

import os

# The address the pages and recipes name for the test server; the runners
# put the real one in its place.
SHOWN_URL = "http://localhost:8000"


def environment(kov, home):
    """Windows kept in memory, a fresh HOME, no proxy, the tests' pinned
    fonts (beside the executable's build tree) unless a caller chose some."""
    env = dict(os.environ, KOV_HEADLESS="1", HOME=home)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                 "no_proxy", "NO_PROXY", "KOV_CONSOLE"):
        env.pop(name, None)
    fonts = os.path.join(os.path.dirname(os.path.abspath(kov)), "tests", "fonts", "fonts.conf")
    if "FONTCONFIG_FILE" not in env and os.path.exists(fonts):
        env["FONTCONFIG_FILE"] = fonts
    return env


def clean(lines):
    """Lines as compared: without trailing spaces and trailing empty lines."""
    out = [l.rstrip() for l in lines]
    while out and not out[-1]:
        out.pop()
    return out
