"""The project's pages in a real browser: headless Chromium, driven through
the DevTools protocol on a pipe, loads them from the page server."""

import base64
import fcntl
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib
from pathlib import Path

WEB = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(WEB))

import server  # noqa: E402

WIDTH, HEIGHT = 1024, 768
TIMEOUT = 60

# The documented edit highlights (pages/common/overlay.css), as RGBA.
POSITION = (0, 255, 0, 255)
ADJUST = (255, 0, 255, 255)
TRANSPARENT_ALPHA = 0


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA PNG, as rows of RGBA tuples."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, idat = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        body = data[position + 8 : position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6), (depth, color)
        elif kind == b"IDAT":
            idat += body
    channels = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - upper_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - upper_left))
                predictor = (left, up, upper_left)[distances.index(min(distances))]
                line[i] = (line[i] + predictor) & 0xFF
        rows.append([tuple(line[x : x + channels]) + ((255,) if channels == 3 else ()) for x in range(0, stride, channels)])
        previous = line
    return rows


class Browser:
    """Headless Chromium; the protocol runs over file descriptors 3 and 4."""

    def __init__(self):
        chromium = shutil.which("chromium-headless-shell")
        if chromium is None:
            raise RuntimeError("chromium-headless-shell is missing; scripts/setup.sh installs it")
        self.profile = tempfile.TemporaryDirectory()
        commands_in, self.commands = os.pipe()
        self.replies, replies_out = os.pipe()

        def use_pipes():
            high_in = fcntl.fcntl(commands_in, fcntl.F_DUPFD, 10)
            high_out = fcntl.fcntl(replies_out, fcntl.F_DUPFD, 10)
            os.dup2(high_in, 3)
            os.dup2(high_out, 4)

        self.process = subprocess.Popen(
            [
                chromium,
                "--no-sandbox",
                "--remote-debugging-pipe",
                f"--user-data-dir={self.profile.name}",
                "about:blank",
            ],
            preexec_fn=use_pipes,
            pass_fds=(3, 4),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(commands_in)
        os.close(replies_out)
        self.buffer = b""
        self.events = []
        self.next_id = 0

    def close(self):
        try:
            self.call("Browser.close")
        except (EOFError, OSError, TimeoutError):
            pass
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.replies)
        self.profile.cleanup()

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def wait_for_event(self, method, session):
        while True:
            for event in self.events:
                if event.get("method") == method and event.get("sessionId") == session:
                    self.events.remove(event)
                    return event
            self.events.append(self.receive())

    def receive(self):
        deadline = time.monotonic() + TIMEOUT
        while b"\0" not in self.buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.replies], [], [], remaining)[0]:
                raise TimeoutError("no reply from the browser")
            chunk = os.read(self.replies, 1 << 16)
            if not chunk:
                raise EOFError("the browser closed its pipe")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)


class Page:
    """One tab at the host's page size, on a transparent background."""

    def __init__(self, browser, url):
        self.browser = browser
        self.target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Emulation.setDeviceMetricsOverride", {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        self.call("Emulation.setDefaultBackgroundColorOverride", {"color": {"r": 0, "g": 0, "b": 0, "a": 0}})
        self.call("Page.navigate", {"url": url})
        browser.wait_for_event("Page.loadEventFired", self.session)

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"])
        return result["result"].get("value")

    def text(self):
        return self.evaluate("document.body.innerText")

    def set_edit_mode(self, detail):
        # What the host's CorvaneVRNative.setMode dispatches.
        self.evaluate(f'window.dispatchEvent(new CustomEvent("corvanevr/editmode", {{detail: {json.dumps(detail)}}}))')

    def screenshot(self):
        return self.call("Page.captureScreenshot", {"format": "png"})["data"]

    def pixel(self, x, y):
        clip = {"x": x, "y": y, "width": 1, "height": 1, "scale": 1}
        data = self.call("Page.captureScreenshot", {"format": "png", "clip": clip})["data"]
        return decode_png(base64.b64decode(data))[0][0]


class PagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        handler = type("QuietHandler", (server.Handler,), {"log_message": lambda *args: None})
        cls.server = server.http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cls.base = f"http://127.0.0.1:{cls.server.server_address[1]}"
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()
        cls.server.server_close()
        cls.thread.join()

    def open(self, path):
        page = Page(self.browser, self.base + path)
        self.addCleanup(page.close)
        return page

    def test_helper_pages_say_what_they_are_for(self):
        cases = {
            "welcome": ["Press Tab to edit overlays"],
            "position": ["Left button", "Right button", "Space", "next overlay", "M", "R", "recenter", "Escape"],
            "adjust": ["resize", "rotate", "Mouse wheel", "opacity", "Space", "M", "R", "Escape"],
            "confirm": ["Enter", "save", "Escape", "discard"],
        }
        for route, phrases in cases.items():
            with self.subTest(route=route):
                text = self.open(f"/ui/#/vrhelper/{route}?vr=true").text()
                for phrase in phrases:
                    self.assertIn(phrase, text)

    def test_adjust_page_shows_curvature_only_when_supported(self):
        supported = self.open("/ui/#/vrhelper/adjust?vr=true&curvatureSupported=cylinder").text()
        self.assertIn("Middle button", supported)
        self.assertIn("curve", supported)
        for query in ["?vr=true&curvatureSupported=none", "?vr=true"]:
            with self.subTest(query=query):
                self.assertNotIn("curve", self.open(f"/ui/#/vrhelper/adjust{query}").text())

    def test_helper_follows_a_new_fragment_without_reloading(self):
        page = self.open("/ui/#/vrhelper/adjust?vr=true&curvatureSupported=none")
        page.evaluate("window.loadedOnce = true")
        text = page.evaluate(
            """new Promise((resolve) => {
                 window.addEventListener("hashchange", () => resolve(document.body.innerText), {once: true});
                 location.hash = "#/vrhelper/adjust?vr=true&curvatureSupported=cylinder";
               })"""
        )
        self.assertIn("curve", text)
        self.assertTrue(page.evaluate("window.loadedOnce"))

    def test_unknown_helper_route(self):
        self.assertIn("Unknown helper page", self.open("/ui/#/vrhelper/nothing?vr=true").text())

    def test_pages_are_transparent_around_an_opaque_panel(self):
        for path in ["/ui/#/vrhelper/welcome?vr=true", "/examples/clock.html", "/examples/gauge.html"]:
            with self.subTest(path=path):
                page = self.open(path)
                self.assertEqual(page.pixel(20, 20)[3], TRANSPARENT_ALPHA)
                self.assertEqual(page.pixel(3, HEIGHT // 2)[3], TRANSPARENT_ALPHA)
                self.assertGreaterEqual(page.pixel(WIDTH // 2, HEIGHT // 2)[3], 0xE0)

    def test_pages_show_their_edit_highlight(self):
        edges = [(3, HEIGHT // 2), (WIDTH // 2, 3), (WIDTH - 4, HEIGHT - 4)]
        for path in ["/examples/clock.html", "/examples/gauge.html", "/ui/#/vrhelper/position?vr=true"]:
            with self.subTest(path=path):
                page = self.open(path)
                for detail, expected in [
                    ({"enabled": True, "mode": "position"}, POSITION),
                    ({"enabled": True, "mode": "adjust"}, ADJUST),
                    ({"enabled": False}, None),
                    ({"enabled": True, "mode": "position"}, POSITION),
                    ({"enabled": True, "mode": "other"}, None),
                ]:
                    page.set_edit_mode(detail)
                    for x, y in edges:
                        pixel = page.pixel(x, y)
                        if expected is None:
                            self.assertEqual(pixel[3], TRANSPARENT_ALPHA, (detail, x, y))
                        else:
                            self.assertEqual(pixel, expected, (detail, x, y))

    def test_example_pages_change_every_frame(self):
        for path in ["/examples/clock.html", "/examples/gauge.html"]:
            with self.subTest(path=path):
                page = self.open(path)
                first = page.screenshot()
                # Two animation frames later the page has drawn anew.
                page.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))")
                self.assertNotEqual(page.screenshot(), first)


if __name__ == "__main__":
    unittest.main()
