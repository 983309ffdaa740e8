"""What Orca, the screen reader, says of the web page in Firefox or
Chromium, step by step, as a blind person meets it: the page opened from
the unpacked package, 17 typed, Enter, a key, then Up to read the ending
again. Orca speaks Polish, as the page does; what it says is read off its
own debug log, which it writes to a pseudo-terminal of the check's, so
that each line comes as it is written. Each step's utterances, from its
keys to the next step's, must be those written down for the browser, but
for the browser's own words (its window's title, its loading).

Orca runs once for a user, so one run at a time holds a lock, and none
starts beside another Orca of the user's. Each run has an X server, a
D-Bus session, a speech server that speaks nowhere and Orca of its own,
starts the browser once Orca is ready, and ends all it started by their
pids.

Usage: python3 orca_test.py firefox|chromium PAGE-FOLDER
Ends with status 1 if a step differs, or 77, saying why, where a tool is
not installed or, in Firefox, Orca is 48 or later.
"""
import fcntl
import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "drivers"))
from desktop import Failure, _end_with_parent, each_row, lacking, start_x, wait_for  # noqa: E402

VERDICT = "17jest liczbą pierwszą. Naciśnij dowolny klawisz, aby zakończyć program."


class Maybe(str):
    """What Orca may leave out, but nothing else may stand in its place. As
    the page opens, Orca says either that the page has loaded and what it
    holds, or the landmark and the line it comes into, whichever it takes
    first on a busy machine, and the prompt, which the page tells it as soon
    as the program has written it, once it takes the page for the tab's. In
    Chromium, Orca 48 now and then says the ending before the button, as
    Firefox always has it."""


def matches(got, wanted):
    """GOT is WANTED, but for what WANTED may leave out; each compared
    without its last full stop, which Orca 48 leaves off some."""
    got = [u.rstrip(".") for u in got]
    if not wanted:
        return not got
    head = wanted[0].rstrip(".")
    if isinstance(wanted[0], Maybe):
        return matches(got[1:], wanted[1:]) if got[:1] == [head] else matches(got, wanted[1:])
    return got[:1] == [head] and matches(got[1:], wanted[1:])


OPENED = [Maybe("Ukończono wczytywanie algorytm liczby pierwsze."),
          Maybe("Elementy strony: 1 współrzędna, 1 nagłówek."), Maybe("główna treść"),
          Maybe("Wpisz liczbę i naciśnij Enter. wejście."),
          Maybe("Escape, a potem Tab, przenosi fokus dalej."), "Tryb zaznaczania",
          Maybe("podaj liczbę całkowitą")]
ENDING = "Program zakończył działanie. The program has ended. panel."
# Each step: its name, the keys typed (xdotool's names), and all Orca says
# of it till the last, in both browsers or, where they differ, in each.
STEPS = [
    ("the page opened", None, OPENED),
    ("17 typed", ["1", "7"], ["1", "7"]),
    ("Enter", ["Return"], ["Return", VERDICT]),
    ("a key", ["a"], {
        "firefox": ["a", ENDING, "Uruchom ponownie (run again) przycisk.", "Tryb przeglądania"],
        "chromium": ["a", Maybe(ENDING), "Uruchom ponownie (run again) przycisk.",
                     "Tryb przeglądania"]}),
    ("Up, to the ending", ["Up"], ["Program zakończył działanie.", "The program has ended."]),
]
# What the browsers say of themselves, whatever the page.
OWN = re.compile(r"(ramka\.?|Wczytywanie\. Proszę czekać\.)$")
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*?)' ?\{", re.S)
# What Orca writes once it takes events: Debian 12's Orca 43, Debian 13's 48.
READY = re.compile(r"ORCA: Starting (registry|Atspi main event loop)")

# Debian's packages for each command.
NEEDS = {"orca": "orca", "speech-dispatcher": "speech-dispatcher", "Xvfb": "xvfb",
         "xdotool": "xdotool", "dbus-daemon": "dbus-daemon", "localedef": "locales"}
BROWSERS = {"firefox": ("firefox-esr", "firefox-esr"), "chromium": ("chromium", "chromium")}
# A speech server's module that speaks nowhere, at once.
SPEECHD = 'AddModule "quiet" "sd_generic" "quiet.conf"\nDefaultModule quiet\n'
QUIET = 'GenericExecuteSynth "true"\nAddVoice "pl" "MALE1" "pl"\nAddVoice "en" "MALE1" "en"\n'


class Run:
    """Orca on a desktop of its own, and what it has said."""

    def __init__(self, work):
        self.work = work
        self.processes = []
        self.slave = None
        try:
            self._begin()
        except BaseException:
            self.close()
            raise

    def _begin(self):
        work = self.work
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".config", "speech-dispatcher", "modules"))
        with open(os.path.join(home, ".config", "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write(SPEECHD)
        with open(os.path.join(home, ".config", "speech-dispatcher", "modules", "quiet.conf"), "w") as f:
            f.write(QUIET)
        locales = os.path.join(work, "locales")
        os.makedirs(locales)
        subprocess.run(["localedef", "-i", "pl_PL", "-f", "UTF-8", os.path.join(locales, "pl_PL.UTF-8")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_RUNTIME_DIR": work,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"), "LANG": "pl_PL.UTF-8",
                    "LANGUAGE": "pl", "LOCPATH": locales, "TMPDIR": work}
        start_x(self._start, self.env)
        bus = self._start("dbus-daemon", "--session", "--nofork", "--print-address=1",
                          "--address=unix:dir=" + work, stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # The pointer's window has the keys, with no window manager.
        subprocess.run(["xdotool", "mousemove", "600", "500"], env=self.env, check=True)
        master, slave = pty.openpty()
        settings = termios.tcgetattr(slave)
        settings[1] &= ~termios.OPOST
        settings[3] &= ~(termios.ECHO | termios.ICANON)
        termios.tcsetattr(slave, termios.TCSANOW, settings)
        self.log = ""
        threading.Thread(target=self._read, args=(master,), daemon=True).start()
        # Kept open here, so that the terminal lasts till the run's end.
        self.slave = slave
        self._start("orca", "--debug-file", os.ttyname(slave))
        wait_for("Orca ready", lambda: READY.search(self.log), 30)

    def _start(self, *command, stdout=None, **options):
        log = os.path.join(self.work, os.path.basename(command[0]) + ".log")
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=stdout or open(log, "w"), stderr=open(log, "a"),
                                   start_new_session=True, preexec_fn=_end_with_parent, **options)
        self.processes.append(process)
        return process

    def _read(self, master):
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if not data:
                return
            self.log += data.decode(errors="replace")

    def utterances(self):
        return [u.strip() for u in UTTERANCE.findall(self.log) if not OWN.search(u.strip())]

    def browser(self, name, page):
        profile = os.path.join(self.work, "profile")
        os.makedirs(profile)
        url = "file://" + os.path.join(page, "index.html")
        if name == "firefox":
            with open(os.path.join(profile, "user.js"), "w") as f:
                for pref, value in (("browser.shell.checkDefaultBrowser", False),
                                    ("datareporting.policy.dataSubmissionEnabled", False),
                                    ("browser.aboutwelcome.enabled", False),
                                    ("browser.newtab.preload", False),
                                    ("browser.startup.homepage_override.mstone", "ignore"),
                                    ("browser.translations.enable", False)):
                    f.write(f"user_pref({json.dumps(pref)}, {json.dumps(value)});\n")
            self._start("firefox-esr", "--no-remote", "--new-instance", "--profile", profile, url)
        else:
            os.makedirs(os.path.join(profile, "Default"))
            with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
                json.dump({"translate": {"enabled": False}}, f)
            options = ["--no-sandbox"] if os.geteuid() == 0 else []
            self._start("chromium", *options, "--user-data-dir=" + profile, "--no-first-run",
                        "--force-renderer-accessibility", "--disable-background-networking",
                        "--disable-component-update", "--disable-sync", "--window-position=0,0",
                        "--window-size=1200,900", url)

    def keys(self, names):
        subprocess.run(["xdotool", "key", "--delay", "100", *names], env=self.env, check=True)

    def close(self):
        for process in self.processes:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        if self.slave is not None:
            os.close(self.slave)
        # The speech server that Orca started leaves its session: it is
        # found by the folder in its command line.
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if self.work.encode() in f.read():
                        os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass


def steps_row(run, name, page):
    """Each step, its keys typed, and what Orca says until the last thing it
    must; the next step's keys end it."""
    heard = len(run.utterances())
    run.browser(name, page)
    differs = []
    for step, keys, said in STEPS:
        wanted = said[name] if isinstance(said, dict) else said
        if keys:
            run.keys(keys)
        # Its last words, which Orca may leave out, are waited for all the
        # same, lest they come with the next step's keys.
        last = wanted[-1]
        try:
            wait_for(f"Orca to say {last!r}", lambda: last in run.utterances()[heard:], 15)
        except Failure:
            pass
        now = run.utterances()
        got, heard = now[heard:], len(now)
        if not matches(got, wanted):
            differs.append(f"after {step}, Orca said {got}, not {wanted}")
    if differs:
        raise Failure("; ".join(differs))
    return ""


def main():
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, lambda number, frame: sys.exit(128 + number))
    if len(sys.argv) != 3 or sys.argv[1] not in BROWSERS:
        sys.exit(__doc__)
    name, page = sys.argv[1], os.path.abspath(sys.argv[2])
    why = lacking(dict(NEEDS, **{BROWSERS[name][0]: BROWSERS[name][1]}))
    if why:
        print(f"orca {name}: {why}")
        sys.exit(77)
    # Orca 48 (Debian 13) in Firefox now and then takes no focus on the page
    # as it loads, and is left where a typed digit moves to a heading, or
    # echoes it twice: its own race, which leaves nothing to compare.
    version = subprocess.run(["orca", "--version"], capture_output=True, text=True).stdout
    major = int(re.search(r"(\d+)\.", version).group(1))
    if name == "firefox" and major >= 48:
        print(f"orca {name}: Orca {major} in Firefox now and then takes no focus on the page as it loads")
        sys.exit(77)
    # Where every test command of the user finds it, whatever its TMPDIR.
    lock = open(f"/tmp/algorytm-liczby-pierwsze-orca-{os.getuid()}.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    others = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True)
    if others.stdout.strip():
        print(f"orca {name}: another Orca of this user runs (pid {others.stdout.split()[0]}), "
              "and Orca runs once for a user")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="orca-test-")
    run = None
    try:
        try:
            run = Run(work)
        except Failure as failure:
            print(f"FAILED  orca {name}: Orca did not start: {failure}")
            return 1
        passed, failed, skipped = each_row(
            [(f"orca {name}: what Orca says at each step", None,
              lambda: steps_row(run, name, page))], lambda: None)
    finally:
        if run:
            run.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"orca {name}: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
