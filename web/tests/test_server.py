"""Tests of the page server: what it serves, and what it refuses."""

import http.client
import os
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

WEB = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(WEB))

import server  # noqa: E402

PNG = bytes.fromhex("89504e470d0a1a0a")


def request(port, method, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        # The path goes out exactly as written, unnormalised.
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", f"127.0.0.1:{port}")
        connection.endheaders()
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


class ServedFolderTest(unittest.TestCase):
    """A server on a folder of the test's own, next to a secret outside it."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        base = Path(cls.temp.name)
        (base / "secret.html").write_text("secret outside the root")
        root = base / "pages"
        (root / "ui").mkdir(parents=True)
        (root / "empty").mkdir()
        (root / "ui" / "index.html").write_text("<html>helper</html>")
        (root / "page.js").write_text("js")
        (root / "page.css").write_text("css")
        (root / "image.svg").write_text("<svg/>")
        (root / "image.png").write_bytes(PNG)
        (root / "notes.txt").write_text("text")
        (root / "escape.html").symlink_to(base / "secret.html")
        (root / "outside").symlink_to(base, target_is_directory=True)

        handler = type("TestHandler", (server.Handler,), {"root": root, "log_message": lambda *args: None})
        cls.server = server.http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cls.port = cls.server.server_address[1]
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.thread.join()
        cls.temp.cleanup()

    def get(self, path, method="GET"):
        return request(self.port, method, path)

    def test_serves_files_with_their_content_type(self):
        cases = [
            ("/ui/", "text/html; charset=utf-8", b"<html>helper</html>"),
            ("/ui/index.html", "text/html; charset=utf-8", b"<html>helper</html>"),
            ("/page.js", "text/javascript; charset=utf-8", b"js"),
            ("/page.css", "text/css; charset=utf-8", b"css"),
            ("/image.svg", "image/svg+xml", b"<svg/>"),
            ("/image.png", "image/png", PNG),
            ("/ui/index.html?vr=true", "text/html; charset=utf-8", b"<html>helper</html>"),
            ("/%75i/./index.html", "text/html; charset=utf-8", b"<html>helper</html>"),
        ]
        for path, content_type, body in cases:
            with self.subTest(path=path):
                status, headers, received = self.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], content_type)
                self.assertEqual(headers["Content-Length"], str(len(body)))
                self.assertEqual(received, body)

    def test_head_has_the_headers_without_the_body(self):
        status, headers, body = self.get("/ui/", "HEAD")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Length"], str(len(b"<html>helper</html>")))
        self.assertEqual(body, b"")

    def test_folder_without_slash_redirects(self):
        status, headers, _ = self.get("/ui")
        self.assertEqual(status, 301)
        self.assertEqual(headers["Location"], "/ui/")

    def test_missing_and_unlisted_give_404(self):
        for path in ["/missing.html", "/ui/missing.js", "/empty/", "/empty", "/notes.txt", "/"]:
            with self.subTest(path=path):
                status, _, _ = self.get(path)
                self.assertEqual(status, 404)

    def test_refuses_paths_outside_the_folder(self):
        for path in [
            "/../secret.html",
            "/ui/../../secret.html",
            "/%2e%2e/secret.html",
            "/ui/..%2f..%2fsecret.html",
            "/..%5csecret.html",
            "/ui/%2e%2e%5c%2e%2e%5csecret.html",
            "/escape.html",
            "/outside/secret.html",
            "//secret.html",
            "/%00.html",
            "/%ff.html",
        ]:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"secret outside", body)


class ScriptTest(unittest.TestCase):
    """The script itself, on the project's pages."""

    def setUp(self):
        self.process = subprocess.Popen(
            [sys.executable, str(WEB / "server.py"), "--port", "0"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.addCleanup(self.stop)
        line = self.process.stdout.readline()
        self.assertRegex(line, r"^Serving .* on http://127\.0\.0\.1:\d+/$")
        self.port = int(line.rsplit(":", 1)[1].rstrip("/\n"))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()

    def test_serves_the_helper_and_example_pages(self):
        for path in ["/ui/", "/examples/clock.html", "/examples/gauge.html"]:
            with self.subTest(path=path):
                status, headers, body = request(self.port, "GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
                self.assertIn(b"editmode.js", body)

    def test_does_not_serve_itself(self):
        for path in ["/../server.py", "/%2e%2e/server.py", "/server.py"]:
            with self.subTest(path=path):
                status, _, _ = request(self.port, "GET", path)
                self.assertEqual(status, 404)


if __name__ == "__main__":
    unittest.main()
