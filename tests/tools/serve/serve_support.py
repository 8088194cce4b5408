"""What the editor's tests share: a document made from a packaged model, a running
`fig2d serve` on it, and JSON requests with the token."""
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile

SKIP = 77  # CTest's skip code (SKIP_RETURN_CODE)
MODELS = os.environ.get("ZEL_OCCT_DATA", "/usr/share/opencascade/data")


def skip(message):
    print("SKIPPED: " + message)
    sys.exit(SKIP)


def model(name):
    path = os.path.join(MODELS, "occ", name)
    if not os.path.exists(path):
        skip(path + " is missing (Debian package occt-misc)")
    return path


def run(fig2d, *args):
    result = subprocess.run([fig2d, *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("fig2d " + " ".join(args) + " failed: " + result.stderr)
    return result.stdout


class Server:
    """fig2d serve DOC on a free loopback port, stopped (SIGTERM) when the test leaves it."""

    def __init__(self, fig2d, document, *extra):
        self.process = subprocess.Popen([fig2d, "serve", document, "--port", "0", *extra],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"http://([^/]+)/\?token=([0-9a-f]+)", line)
        if not found:
            self.process.kill()
            raise AssertionError("fig2d serve printed no address: " + line + self.process.stderr.read())
        self.url = found.group(0)
        self.host = found.group(1)
        self.port = int(self.host.rsplit(":", 1)[1])
        self.token = found.group(2)

    def __enter__(self):
        return self

    def __exit__(self, *unused):
        self.stop()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    def request(self, method, path, body=None, headers=None, token=True, raw=None):
        """(status, parsed JSON or None) of one request on a new connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        sent = {"Host": self.host}
        if token:
            sent["X-Fig2d-Token"] = self.token
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
        if data is not None:
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        try:
            connection.request(method, path, body=data, headers=sent,
                               encode_chunked=sent.get("Transfer-Encoding") == "chunked")
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before the body was all sent: the answer is there to read
        response = connection.getresponse()
        text = response.read()
        connection.close()
        try:
            return response.status, json.loads(text)
        except ValueError:
            return response.status, None

    def state(self):
        status, state = self.request("GET", "/api/state?since=0")
        assert status == 200, state
        return state

    def edit(self, op, **fields):
        return self.request("POST", "/api/edit", dict(op=op, **fields))


def make_document(fig2d, folder, name="motor.fig", source="Motor-c.brep"):
    path = os.path.join(folder, name)
    run(fig2d, "populate", model(source), "-o", path)
    return path


def new_folder():
    return tempfile.TemporaryDirectory(prefix="fig2d-serve-")
