"""The browsers that the web page's cases run in, each started by the case
and ended with it, whatever fails, and driven as a person drives it, with
real key and pointer events: Chromium through ChromeDriver and WebKitGTK's
MiniBrowser through its WebDriver, both over WebDriver's HTTP protocol, and
Firefox through its own Marionette protocol, which speaks WebDriver's
commands (Debian has no geckodriver). MiniBrowser draws on an X server of
its own.

Also a static web server on 127.0.0.1, which serves a folder as any
server would, under a strict Content-Security-Policy, and logs every
request and every report of the policy's.
"""
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

from desktop import Failure, _end_with_parent, lacking, start_x, wait_for

# What a host may set: scripts only from the page's own files, WebAssembly
# compiled from them, nothing from elsewhere, and a report of whatever the
# policy stopped.
POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
          "style-src 'self'; img-src 'self'; manifest-src 'self'; connect-src 'self'; base-uri 'none'; "
          "form-action 'none'; frame-ancestors 'none'; report-uri /policy-report")

KEYS = {"Enter": "\ue007", "Backspace": "\ue003", "Left": "\ue012",
        "Home": "\ue011", "End": "\ue010", "Shift": "\ue008", "Control": "\ue009",
        "Escape": "\ue00c", "Tab": "\ue004"}


def key_actions(*keys):
    """WebDriver's key actions that type KEYS: each a text, typed a
    character at a time, or a name of KEYS, or a tuple of them pressed
    together, as ("Control", "v")."""
    steps = []
    for key in keys:
        if isinstance(key, tuple):
            codes = [KEYS.get(k, k) for k in key]
            steps += [{"type": "keyDown", "value": c} for c in codes]
            steps += [{"type": "keyUp", "value": c} for c in reversed(codes)]
        elif key in KEYS:
            steps += [{"type": "keyDown", "value": KEYS[key]}, {"type": "keyUp", "value": KEYS[key]}]
        else:
            for c in key:
                steps += [{"type": "keyDown", "value": c}, {"type": "keyUp", "value": c}]
    return [{"type": "key", "id": "keyboard", "actions": steps}]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """A browser started for one case, with its driver, and the WebDriver
    commands that the cases use."""

    def __init__(self, name, work):
        self.name = name
        self.work = work
        self.processes = []
        # Its folders all in the case's own, which goes with the case:
        # what a browser ended in the middle of its exit leaves there, as
        # Chromium its scoped_dir, goes too.
        self.env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_CACHE_HOME=os.path.join(work, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(work, "runtime"), TMPDIR=os.path.join(work, "tmp"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        os.makedirs(self.env["TMPDIR"])
        try:
            getattr(self, "_start_" + name)()
        except Failure as failure:
            said = self._said()
            self.close()
            raise Failure(f"{failure}; {said}") from None
        except BaseException:
            self.close()
            raise

    def _said(self):
        """The last lines that the browser and its driver wrote."""
        lines = []
        for log in sorted(os.listdir(self.work)):
            if log.endswith(".log"):
                with open(os.path.join(self.work, log), errors="replace") as f:
                    last = [line.strip() for line in f.readlines()[-4:] if line.strip()]
                lines.append(f"{log}: " + " / ".join(last)[-600:] if last else f"{log}: nothing")
        return "; ".join(lines) or "no log"

    def _start(self, *command, **options):
        log = open(os.path.join(self.work, os.path.basename(command[0]) + ".log"), "w")
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, preexec_fn=_end_with_parent,
                                   start_new_session=True, **options)
        self.processes.append(process)
        return process

    # WebDriver over HTTP: a driver on a port of its own.
    def _http(self, method, path, body=None):
        request = urllib.request.Request(self.driver + path, method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            value = json.load(error).get("value", {})
            raise Failure(f"{self.name}: {method} {path}: {value.get('error')}: "
                          f"{value.get('message', '')[:400]}") from None

    def _start_driver(self, command, capabilities, *options):
        port = free_port()
        self._start(command, f"--port={port}", *options)
        self.driver = f"http://127.0.0.1:{port}"

        def listening():
            try:
                return self._http("GET", "/status")
            except (OSError, Failure):
                return None
        wait_for(f"{command} listening", listening, 20)
        self.session = self._http("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        self.id = self.session["sessionId"]
        self.call = self._call_http

    HTTP = {"navigate": ("POST", "url"), "execute": ("POST", "execute/sync"),
            "actions": ("POST", "actions"), "release": ("DELETE", "actions"),
            "rect": ("POST", "window/rect"), "end": ("DELETE", "")}

    def _call_http(self, command, body=None):
        method, path = self.HTTP[command]
        if method != "POST":
            body = None
        return self._http(method, f"/session/{self.id}/{path}".rstrip("/"), body)

    def _start_chromium(self):
        args = ["--headless=new", f"--user-data-dir={self.work}/profile", "--no-first-run",
                "--window-size=1024,768"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium will not start as root with its sandbox
        self._start_driver(shutil.which("chromedriver"), {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": shutil.which("chromium"), "args": args},
            "goog:loggingPrefs": {"browser": "ALL", "performance": "ALL"}},
            "--enable-chrome-logs")  # Chromium's own words, in the driver's log
        self.version = self.session["capabilities"].get("browserVersion", "")

    def _start_webkit(self):
        start_x(self._start, self.env)
        self._start_driver(shutil.which("WebKitWebDriver"), {
            "webkitgtk:browserOptions": {"binary": MINIBROWSER, "args": ["--automation"]}})
        # With no window manager, the window under the pointer has the keys:
        # the pointer goes where the window is, whatever its size.
        subprocess.run(["xdotool", "mousemove", "1", "1"], env=self.env, check=True)
        self.version = self.session["capabilities"].get("browserVersion", "")

    # Marionette: lengths and JSON over a socket, its port in the profile.
    def _start_firefox(self):
        profile = os.path.join(self.work, "profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for pref, value in (("marionette.port", 0), ("browser.shell.checkDefaultBrowser", False),
                                ("datareporting.policy.dataSubmissionEnabled", False),
                                ("browser.aboutwelcome.enabled", False)):
                f.write(f"user_pref({json.dumps(pref)}, {json.dumps(value)});\n")
        self._start(shutil.which("firefox-esr") or shutil.which("firefox"), "--marionette",
                    "--headless", "--no-remote", "--profile", profile)
        port_file = os.path.join(profile, "MarionetteActivePort")
        port = wait_for("Firefox's Marionette port", lambda: os.path.exists(port_file) and
                        open(port_file).read().strip(), 30)
        self.socket = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
        self.stream = self.socket.makefile("rb")
        self._receive()  # its greeting
        self.message = 0
        self.call = self._call_marionette
        self.session = self._marionette("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {}}})
        self.version = self.session["capabilities"].get("browserVersion", "")

    def _receive(self):
        length = b""
        while not length.endswith(b":"):
            byte = self.stream.read(1)
            if not byte:
                raise Failure("Firefox closed its Marionette connection")
            length += byte
        return json.loads(self.stream.read(int(length[:-1])))

    def _marionette(self, command, body):
        self.message += 1
        text = json.dumps([0, self.message, command, body or {}]).encode()
        self.socket.sendall(str(len(text)).encode() + b":" + text)
        _, _, error, result = self._receive()
        if error:
            raise Failure(f"firefox: {command}: {error.get('error')}: {error.get('message', '')[:400]}")
        return result

    MARIONETTE = {"navigate": "WebDriver:Navigate", "execute": "WebDriver:ExecuteScript",
                  "actions": "WebDriver:PerformActions", "release": "WebDriver:ReleaseActions",
                  "rect": "WebDriver:SetWindowRect", "end": "WebDriver:DeleteSession"}

    def _call_marionette(self, command, body=None):
        result = self._marionette(self.MARIONETTE[command], body)
        return result.get("value") if isinstance(result, dict) and "value" in result else result

    # The commands, as the cases use them.
    def open(self, url):
        # Opened as a person opens it, in a window that has the keys, even
        # where a Tab had moved them out of the page before: headless
        # Chromium gives them back to no page of its own accord.
        if self.name == "chromium":
            self._http("POST", f"/session/{self.id}/goog/cdp/execute",
                       {"cmd": "Page.bringToFront", "params": {}})
        self.call("navigate", {"url": url})

    def script(self, body, *args):
        return self.call("execute", {"script": body, "args": list(args)})

    def type(self, *keys):
        self.call("actions", {"actions": key_actions(*keys)})
        self.call("release")

    def tap(self, x, y):
        """A touch's tap at a point of the window."""
        self.call("actions", {"actions": [{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"},
            "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.call("release")

    def drag(self, start, to):
        """The mouse pressed at START, a point of the window, moved to TO
        and let go there, as a person selects text."""
        self.call("actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": start[0], "y": start[1], "origin": "viewport"},
                        {"type": "pointerDown", "button": 0},
                        {"type": "pointerMove", "x": to[0], "y": to[1], "origin": "viewport",
                         "duration": 100},
                        {"type": "pointerUp", "button": 0}]}]})
        self.call("release")

    def accessibility_tree(self):
        """Chromium's accessibility tree, as a screen reader reads it, through
        its DevTools protocol; the others' drivers reach none."""
        return self._http("POST", f"/session/{self.id}/goog/cdp/execute",
                          {"cmd": "Accessibility.getFullAXTree", "params": {}})["nodes"]

    def installability_errors(self):
        """What keeps Chromium from offering to install the page, through
        its DevTools protocol; the others' drivers cannot tell."""
        return self._http("POST", f"/session/{self.id}/goog/cdp/execute",
                          {"cmd": "Page.getInstallabilityErrors", "params": {}})["installabilityErrors"]

    def console_errors(self):
        """What Chromium's log holds of errors; the others keep no log to read."""
        if self.name != "chromium":
            return []
        entries = self._http("POST", f"/session/{self.id}/se/log", {"type": "browser"})
        return [e["message"] for e in entries if e.get("level") == "SEVERE"]

    def close(self):
        try:
            if hasattr(self, "call"):
                self.call("end")
        except (OSError, Failure):
            pass
        for process in self.processes:
            try:
                os.killpg(process.pid, 9)
            except ProcessLookupError:
                pass
            process.wait()


MINIBROWSER = next((path for path in (
    "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
    "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
    "/usr/lib/i386-linux-gnu/webkit2gtk-4.1/MiniBrowser") if os.path.exists(path)), None)

# What each browser needs, command by command, with the Debian package that
# holds it.
NEEDS = {"chromium": {"chromium": "chromium", "chromedriver": "chromium-driver"},
         "firefox": {"firefox-esr": "firefox-esr"},
         "webkit": {"WebKitWebDriver": "webkit2gtk-driver", "MiniBrowser": "libwebkit2gtk-4.1-0",
                    "Xvfb": "xvfb", "xdotool": "xdotool"}}


def missing(name):
    """What is missing to run NAME, or None: only the commands not found,
    with their packages."""
    return lacking(NEEDS[name], lambda command: MINIBROWSER if command == "MiniBrowser"
                   else shutil.which(command))


class Server:
    """A static server of FOLDER on 127.0.0.1 under POLICY, which logs each
    request's path and each report of the policy's, in a thread of the
    case's own; the file that OPEN.path names waits while the event OPEN is
    clear, and each path of INSTEAD is answered with its text. PORT, where
    given, is the one it listens on, as a server started again at the same
    address. Closed, it answers no more, on a connection that the browser
    opened ahead either."""

    def __init__(self, folder, open=None, instead=None, port=0):
        self.requests, self.reports, self.connections = [], [], set()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, request, *args, **kwargs):
                server.connections.add(request)
                super().__init__(request, *args, directory=folder, **kwargs)

            def end_headers(self):
                self.send_header("Content-Security-Policy", POLICY)
                self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def do_GET(self):
                server.requests.append(self.path)
                if open is not None and self.path == open.path:
                    open.wait(60)
                if instead and self.path in instead:
                    body = instead[self.path].encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "text/javascript")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                super().do_GET()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                server.reports.append(self.rfile.read(length).decode(errors="replace"))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        class Listener(http.server.ThreadingHTTPServer):
            allow_reuse_address = True

            # A browser may drop a connection in the middle of an answer,
            # as WebKit drops the rest of a release that cannot be kept.
            def handle_error(self, request, address):
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, address)

        self.httpd = Listener(("127.0.0.1", port), Handler)
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        for connection in self.connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def temporary_folder():
    return tempfile.mkdtemp(prefix="web-test-")
