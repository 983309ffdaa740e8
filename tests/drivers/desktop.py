"""The desktop that the desktop entry's cases run on: an X server on a
display of its own, a window manager, a real xterm that logs all that its
window is sent, keys typed through XTEST, and the launchers that file
managers use: GLib's GDesktopAppInfo from the entry's path, and Thunar and
PCManFM themselves, each given the entry as a double-click gives it.

Every process that a window runs carries a mark in its environment, so
that what is left of a window can be found, and ended, whatever fails.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time
import uuid

SCALE = float(os.environ.get("TEST_TIME_SCALE", "1"))
MARK = "DESKTOP_TEST_WINDOW"
FILE_MANAGER = "DESKTOP_TEST_FILE_MANAGER"


class Failure(Exception):
    pass


def each_row(rows, after, chosen=None):
    """Runs a check's rows, each its title, why it is skipped or None, and
    what it does, which may return words to add to its title; prints each
    PASSED, FAILED with why or SKIPPED with why, as the test command's
    summary reads them, calls after() after each row that ran, and returns
    how many passed, failed and were skipped. Where CHOSEN is given, only
    the rows whose titles hold it run, and it fails, listing the titles,
    where none does."""
    passed = failed = skipped = 0
    if chosen is not None:
        picked = [row for row in rows if chosen in row[0]]
        if not picked:
            print(f"FAILED  no row's title holds {chosen!r}; the titles are:")
            print("".join(f"    {title}\n" for title, _, _ in rows), end="")
            return 0, 1, 0
        rows = picked
    for title, skip, row in rows:
        if skip:
            print(f"SKIPPED {title}: {skip}")
            skipped += 1
            continue
        try:
            title += row() or ""
            print(f"PASSED  {title}")
            passed += 1
        except Failure as failure:
            print(f"FAILED  {title}: {failure}")
            failed += 1
        finally:
            after()
    return passed, failed, skipped


def _end_with_parent():
    # The X server, and so every window on it, ends with the test, however
    # the test ends: SIGKILL included.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def lacking(needs, found=shutil.which):
    """What a check lacks of NEEDS, each command with its Debian package, in
    words, or None: the commands that FOUND does not find, and their
    packages."""
    missing = [command for command in needs if not found(command)]
    if not missing:
        return None
    packages = sorted({needs[command] for command in missing})
    return f"needs {', '.join(missing)} (package{'s' if len(packages) > 1 else ''} {', '.join(packages)})"


def wait_for(what, done, seconds=10):
    """Polls done() until it is true; fails, naming what, after SECONDS."""
    deadline = time.monotonic() + seconds * SCALE
    while True:
        found = done()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {seconds * SCALE:g} s")
        time.sleep(0.05)


def start_x(start, env):
    """An X server on a display of its own, started by START, which takes
    the command and Popen's options; ENV's DISPLAY names it."""
    read, write = os.pipe()
    start("Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
          "-nolisten", "tcp", pass_fds=(write,))
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        raise Failure("Xvfb did not start")
    env["DISPLAY"] = ":" + display


def from_proc(pid, what):
    try:
        with open(f"/proc/{pid}/{what}", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return ""


def marked(mark):
    """The processes of this user whose environment holds MARK."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            with open(f"/proc/{pid}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if f"{MARK}={mark}".encode() in environ and state != b"Z":
            found.append((int(pid), command))
    return found


# The stand-in that the launchers find as xterm (PCManFM and Thunar are set
# to use xterm too): it marks the window's processes, and hands the command
# to the real xterm with a log of the window, and the command's status. The
# options before -e are one word each (GLib gives -class UXTerm -u8 in a
# UTF-8 locale).
TERMINAL = """#!/bin/sh
options=
while [ $# -gt 0 ] && [ "$1" != -e ]; do options="$options $1"; shift; done
[ "$1" = -e ] || {{ echo "xterm given $options, not -e COMMAND" >&2; exit 2; }}
shift
{mark}=$(cat "{work}/window-mark")
export {mark}
exec "{xterm}" $options -l -lf "{work}/window.log" -e sh -c '"$@"; echo $? >"$0"' "{work}/status" "$@"
"""


# How long a launch may take, in seconds: a file manager's start on a busy
# machine is slow.
LAUNCH = 30

BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={work}</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The terminals that GLib looks for before xterm, in 2.74 and later.
TERMINALS = {"xdg-terminal-exec", "kgx", "gnome-terminal", "mate-terminal", "xfce4-terminal",
             "tilix", "konsole", "nxterm", "color-xterm", "rxvt", "dtterm", "xterm"}


class Desktop:
    """An X server, its window manager, and one window at a time."""

    def __init__(self, environment):
        self.work = tempfile.mkdtemp(prefix="desktop-")
        self.processes = []
        self.file_managers = []
        self.mark = None
        xterm = shutil.which("xterm")
        bin = os.path.join(self.work, "bin")
        os.mkdir(bin)
        with open(os.path.join(bin, "xterm"), "w") as f:
            f.write(TERMINAL.format(mark=MARK, work=self.work, xterm=xterm))
        os.chmod(os.path.join(bin, "xterm"), 0o755)
        # Thunar asks exo-open for its terminal, and PCManFM its own setting.
        config = os.path.join(self.work, "config")
        os.makedirs(os.path.join(config, "xfce4"))
        os.makedirs(os.path.join(config, "libfm"))
        with open(os.path.join(config, "xfce4", "helpers.rc"), "w") as f:
            f.write("TerminalEmulator=xterm\n")
        with open(os.path.join(config, "libfm", "libfm.conf"), "w") as f:
            f.write("[config]\nterminal=xterm\n")
        # The file managers' D-Bus sessions listen in this folder, not in
        # /tmp, where the system's session.conf has them leave a socket.
        self.bus_config = os.path.join(self.work, "session.conf")
        with open(self.bus_config, "w") as f:
            f.write(BUS.format(work=self.work))
        # GLib takes the first terminal of its list that PATH holds: the
        # others are left out of the test's PATH.
        tools = os.path.join(self.work, "tools")
        os.mkdir(tools)
        for folder in reversed(os.environ["PATH"].split(os.pathsep)):
            try:
                names = os.listdir(folder)
            except OSError:
                continue
            for name in set(names) - TERMINALS:
                link = os.path.join(tools, name)
                if os.path.lexists(link):
                    os.unlink(link)
                os.symlink(os.path.join(folder, name), link)
        # The window's character set is the one that each case names in
        # LANG; the file managers speak English, whose keys answer them.
        self.env = {name: value for name, value in environment.items()
                    if name not in ("LC_ALL", "LC_CTYPE", "LANGUAGE")}
        self.env.update(LC_MESSAGES="C", PATH=bin + os.pathsep + tools, XDG_CONFIG_HOME=config,
                        XDG_RUNTIME_DIR=self.work, HOME=os.path.join(self.work, "home"))
        os.mkdir(self.env["HOME"], 0o700)
        # Where the launchers run: a command that a name set off would
        # leave its files here.
        self.cwd = os.path.join(self.work, "cwd")
        os.mkdir(self.cwd)
        try:
            self._start_x()
        except BaseException:
            self.close()
            raise

    def _start(self, *command, stderr=subprocess.DEVNULL, **options):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=stderr,
                                   start_new_session=True, cwd=self.cwd,
                                   preexec_fn=_end_with_parent, **options)
        self.processes.append(process)
        return process

    def _start_file_manager(self, *command):
        """Starts a file manager for one window, in a D-Bus session of its
        own: it ends with the window."""
        saved = self.env
        self.env = dict(self.env, **{FILE_MANAGER: self.work})
        with open(os.path.join(self.work, "file-manager.log"), "w") as said:
            self.file_managers.append(self._start("dbus-run-session", "--config-file",
                                                  self.bus_config, "--", *command,
                                                  stderr=said))
        self.env = saved

    def _said(self):
        try:
            with open(os.path.join(self.work, "file-manager.log"), errors="replace") as f:
                return f.read()[-600:]
        except FileNotFoundError:
            return ""

    def _start_x(self):
        start_x(self._start, self.env)
        # Keys reach a window only once a window manager has given it focus;
        # Alt+F4 closes a window, as on most desktops (cwm's own key for it
        # is Ctrl+Alt+X).
        config = os.path.join(self.work, "cwmrc")
        with open(config, "w") as f:
            f.write("bind-key M-F4 window-close\n")
        with open(os.path.join(self.work, "cwm.log"), "w") as said:
            cwm = self._start("cwm", "-c", config, stderr=said)

        def managed():
            # cwm names itself on a window of its own, in the property that
            # getwindowname reads and search does not.
            if cwm.poll() is not None:
                raise Failure(f"cwm ended with status {cwm.returncode}")
            windows = self._xdotool("search", "--maxdepth", "1", "--name", "").split()
            return any(self._xdotool("getwindowname", window) == "CWM" for window in windows)
        try:
            wait_for("cwm managing the display", managed, LAUNCH)
        except Failure as failure:
            with open(os.path.join(self.work, "cwm.log"), errors="replace") as said:
                raise Failure(f"{failure}; cwm said: {said.read()[-600:]!r}") from None

    # A window, from its launch to its end.

    def launch(self, launcher, entry, env=()):
        """Starts ENTRY as LAUNCHER does: 'glib', 'glib-without-path',
        'thunar' or 'pcmanfm', or, for 'pcmanfm-in-terminal', the file
        ENTRY as PCManFM's "Execute in Terminal" does."""
        self.mark = uuid.uuid4().hex
        with open(os.path.join(self.work, "window-mark"), "w") as f:
            f.write(self.mark)
        for name in ("window.log", "status"):
            try:
                os.unlink(os.path.join(self.work, name))
            except FileNotFoundError:
                pass
        saved = dict(self.env)
        self.env.update(env)
        try:
            getattr(self, "_launch_" + launcher.replace("-", "_"))(entry)
        finally:
            self.env = saved
        try:
            self.terminal = wait_for(f"a terminal window from {launcher}", self._terminal, LAUNCH)
        except Failure as failure:
            raise Failure(f"{failure}; the file manager said: {self._said()!r}") from None

    def _launch_glib(self, entry):
        self._glib(f"Gio.DesktopAppInfo.new_from_filename({entry!r})")

    def _launch_glib_without_path(self, entry):
        # As gio launch does: the entry loaded from its keys alone.
        self._glib(f"Gio.DesktopAppInfo.new_from_keyfile(keys({entry!r}))")

    def _glib(self, info):
        code = ("import gi\n"
                "gi.require_version('Gio', '2.0')\n"
                "from gi.repository import Gio, GLib\n"
                "def keys(path):\n"
                "    k = GLib.KeyFile()\n"
                "    k.load_from_file(path, GLib.KeyFileFlags.NONE)\n"
                "    return k\n"
                f"assert {info}.launch([], None)\n")
        # Into a file: what GLib starts holds its descriptors.
        with tempfile.TemporaryFile() as errors:
            launched = subprocess.run(["/usr/bin/python3", "-c", code], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=errors, cwd=self.cwd)
            if launched.returncode != 0:
                errors.seek(0)
                raise Failure(f"GLib's launch failed: {errors.read().decode().strip()}")

    def _launch_thunar(self, entry):
        # Thunar opens the entry's folder with the entry selected, and Return
        # on it launches it as a double-click does. It selects the entry once
        # it has read the folder, which nothing outside it shows: a Return
        # before that does nothing, and is pressed again once it has had
        # time to start exo-open or to ask.
        self._start_file_manager("thunar", entry)
        window = wait_for("Thunar's window",
                          lambda: self._xdotool("search", "--onlyvisible", "--class", "Thunar"),
                          LAUNCH).split()[-1]
        deadline = time.monotonic() + LAUNCH * SCALE
        while True:
            self._xdotool("windowactivate", "--sync", window)
            self._xdotool("key", "--clearmodifiers", "Return")
            try:
                acted = wait_for("Thunar's launch", self._thunar_acted, 2)
                break
            except Failure:
                if time.monotonic() > deadline:
                    raise Failure(f"Thunar launched nothing within {LAUNCH * SCALE:g} s of Return "
                                  f"on the entry; it said: {self._said()!r}") from None
        # Where Thunar does not trust the entry yet, it asks first: "Launch
        # Anyway", two buttons before the one in focus, "Cancel".
        if acted == "asked":
            asked = self._xdotool("search", "--onlyvisible", "--name", "^Attention$")
            self._xdotool("windowactivate", "--sync", asked.split()[-1])
            self._xdotool("key", "--clearmodifiers", "shift+Tab", "shift+Tab", "Return")

    def _thunar_acted(self):
        if self._xdotool("search", "--onlyvisible", "--name", "^Attention$"):
            return "asked"
        started = [pid for pid in self._file_manager_processes()
                   if from_proc(pid, "comm") in ("exo-open", "xfce4-mime-hel", "xterm")]
        return "launched" if started or self._terminal() else None

    def _launch_pcmanfm(self, entry, answer="alt+e"):
        # PCManFM launches a file given to it as a double-click does, and
        # first asks what to do with an executable one: "Execute".
        self._start_file_manager("pcmanfm", entry)
        found = wait_for("PCManFM's question 'Execute File'",
                         lambda: self._xdotool("search", "--onlyvisible", "--name",
                                               "^Execute File$"), LAUNCH)
        self._xdotool("windowactivate", "--sync", found.split()[-1])
        self._xdotool("key", "--clearmodifiers", answer)

    def _launch_pcmanfm_in_terminal(self, program):
        # What works where the entry cannot: uruchom itself, which PCManFM
        # asks about too, and its "Execute in Terminal".
        self._launch_pcmanfm(program, "alt+t")

    def _terminal(self):
        for pid, command in marked(self.mark):
            if command.split(" ", 1)[0].endswith("xterm"):
                return pid
        return None

    def _xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else ""

    def log(self):
        try:
            with open(os.path.join(self.work, "window.log"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for_text(self, text):
        try:
            wait_for(f"{text!r} in the window", lambda: text in self.log())
        except Failure as failure:
            raise Failure(f"{failure}; the window showed {self.log()!r}") from None

    def type(self, *keys):
        """Types each key into the window, as xdotool names them."""
        self._xdotool("windowactivate", "--sync", self._window())
        for key in keys:
            self._xdotool("key", "--clearmodifiers", key)

    def close_window(self):
        """Closes the window as a title bar's button does: the window
        manager asks the terminal to close."""
        self._xdotool("windowactivate", "--sync", self._window())
        self._xdotool("key", "--clearmodifiers", "alt+F4")

    def _window(self):
        def find():
            if not self.open():
                raise Failure(f"the window had closed; it showed {self.log()!r}")
            return self._xdotool("search", "--pid", str(self.terminal))
        return wait_for("the terminal's window", find).split()[-1]

    def kill_terminal(self):
        os.kill(self.terminal, signal.SIGKILL)

    def open(self):
        return any(pid == self.terminal for pid, _ in marked(self.mark))

    def wait_for_end(self):
        """Waits for the window to close and all it ran to end; returns
        the status of its command, None where a signal ended it."""
        try:
            wait_for("the window closed", lambda: not self.open())
            wait_for("all that the window ran ended", lambda: not marked(self.mark))
        except Failure as failure:
            left = "; ".join(f"{pid} {command}" for pid, command in marked(self.mark))
            self.end_window()
            raise Failure(f"{failure}; left running: {left}; the window showed {self.log()!r}") \
                from None
        try:
            with open(os.path.join(self.work, "status")) as f:
                return int(f.read())
        except (FileNotFoundError, ValueError):
            return None

    def end_window(self):
        if self.mark:
            for pid, _ in marked(self.mark):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for process in self.file_managers:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            self.processes.remove(process)
        self.file_managers = []
        for pid in self._file_manager_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def close(self):
        self.end_window()
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def _file_manager_processes(self):
        """All that the file managers started, dbus and helpers too."""
        found = []
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"{FILE_MANAGER}={self.work}".encode() in f.read().split(b"\0"):
                        found.append(int(pid))
            except (OSError, ValueError):
                continue
        return found
