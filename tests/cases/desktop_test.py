"""The Linux package's desktop entry, started as file managers start it, in
a real terminal window on a desktop of the test's own (desktop.py): from
folders whose names a shell would take apart, with the dialogue's letters
in the desktop's character set, ended by a key, by Ctrl+C or by closing
the window, and where it cannot do its work.

Usage: /usr/bin/python3 desktop_test.py LAUNCHER PACKAGE.tar.gz [ROW]
LAUNCHER is glib (GLib's GDesktopAppInfo, as GNOME Files, Nemo and Caja
launch), thunar or pcmanfm; ROW, a part of a row's title, runs only the
rows whose titles hold it. Ends with status 77, saying why, where the
launcher is not installed. LOCPATH names the folder of the tests' locales.
"""
import functools
import os
import shutil
import signal
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "drivers"))
from desktop import Desktop, Failure, each_row, lacking  # noqa: E402

if len(sys.argv) not in (3, 4):
    sys.exit(__doc__)
launcher, package, chosen = sys.argv[1], sys.argv[2], (sys.argv[3:] or [None])[0]

# What each launch needs, command by command, with the Debian package that
# holds it.
NEEDS = {
    "glib": {"Xvfb": "xvfb", "cwm": "cwm", "xterm": "xterm", "xdotool": "xdotool"},
    "thunar": {"thunar": "thunar", "xfce4-mime-helper": "xfce4-settings", "dbus-run-session": "dbus-daemon"},
    "pcmanfm": {"pcmanfm": "pcmanfm", "dbus-run-session": "dbus-daemon"},
}
needed = {**NEEDS["glib"], **NEEDS.get(launcher, {})}
why = lacking(needed)
if why:
    # GLib's launch is the one that always runs: without its desktop, it fails.
    if launcher == "glib":
        sys.exit(f"the desktop's cases: {why}")
    print(f"the launch by {launcher}: {why}")
    sys.exit(77)

PROMPT = "podaj liczbę całkowitą"
PRIME = "17jest liczbą pierwszą"
UTF8 = {"LANG": "C.UTF-8"}
# The entry's message where it cannot run uruchom, by what went wrong: its
# lines, in UTF-8, each whole in a terminal of 80 columns.
KEY = "Naciśnij dowolny klawisz. Press any key."
NO_PATH = ["Program, który otworzył plik uruchom.desktop, nie podał ścieżki do niego.",
           "Kliknij go dwukrotnie w rozpakowanym katalogu albo wpisz ./uruchom",
           "w terminalu otwartym w tym katalogu.",
           "The program that opened uruchom.desktop gave no path to it. Double-click",
           "it in the unpacked folder, or type ./uruchom in a terminal open in that",
           "folder.", KEY]
MANGLED = ["Menedżer plików podał ścieżkę do pliku uruchom.desktop ze zmienionymi",
           "znakami, a katalogu o takiej nazwie nie ma. Tak bywa, gdy nazwa któregoś",
           "katalogu na tej ścieżce ma ukośnik wsteczny, koniec wiersza albo dwie",
           "spacje z rzędu. Zmień nazwę tego katalogu albo przenieś rozpakowany",
           "katalog w inne miejsce.",
           "The file manager gave the path of uruchom.desktop with its characters",
           "altered, and no folder has that name. That happens where the name of a",
           "folder on the path has a backslash, a line end or two spaces in a row.",
           "Rename that folder, or move the unpacked folder elsewhere.", KEY]
ALONE = ["Nie ma skryptu uruchom obok pliku uruchom.desktop. Rozpakuj archiwum",
         "w całości i kliknij dwukrotnie plik uruchom.desktop w rozpakowanym",
         "katalogu.",
         "The script uruchom is not beside uruchom.desktop. Unpack the whole archive",
         "and double-click uruchom.desktop in the unpacked folder.", KEY]
COLUMNS = 80

PERCENT = ("PCManFM takes the %g in the folder's name for a code of its own in the terminal's "
           "command too, and the terminal does not find uruchom")

# Folders to unpack into, and what a launcher does otherwise there: shows
# the entry's message for a mangled name (MANGLED), or, where it starts
# nothing, why. PCManFM puts the folder's name into the command unquoted,
# split at white space (the entry joins the pieces again with one space);
# exo-open, which starts Thunar's terminal, quotes only the words that have
# white space.
QUOTES = {"pcmanfm": "PCManFM's own parse fails on the quotes it puts in unquoted, and it starts "
                     "nothing",
          "thunar": "exo-open does not quote a word without white space, its own parse fails on "
                    "the quotes, and it starts nothing"}
FOLDERS = [
    ("spaces", "moje projekty", {}),
    ("two spaces in a row", "moje  projekty", {"pcmanfm": MANGLED}),
    ("shell characters", "a'b\"c$d`e\\f%g&h;i*j", QUOTES),
    ("shell characters and spaces", "a 'b\" c$d `e\\f %g&h;i*j", {"pcmanfm": QUOTES["pcmanfm"]}),
    ("an apostrophe", "Ola's files", {"pcmanfm": QUOTES["pcmanfm"]}),
    ("a quote", 'a "b', {"pcmanfm": QUOTES["pcmanfm"]}),
    ("a percent sign", "100%g", {}),
    ("a backslash", "a\\b", {"pcmanfm": MANGLED, "thunar": MANGLED}),
    ("a leading dash", "-z myślnikiem", {}),
    ("Polish letters", "zażółć gęślą jaźń", {}),
    ("a line end at its end", "koniec wiersza\n", {"pcmanfm": MANGLED}),
    ("a line end within, and no space", "nowy\nwiersz", {"pcmanfm": MANGLED, "thunar": MANGLED}),
    ("a percent sign, then a space", "100% s", {}),
    ("commands", "$(touch PWNED) `touch PWNED`", {}),
]

# How a window ends: the keys typed at the prompt and at the key wait, or
# what closes it there, and the status of the window's command (None where
# a signal ended it).
ENDINGS = [
    ("a key at the wait", None, "space", 0),
    ("Ctrl+C at the prompt", "ctrl+c", None, None),
    ("Ctrl+C at the wait", None, "ctrl+c", 0),
    ("closed at the prompt", "close", None, None),
    ("closed at the wait", None, "close", None),
    ("the terminal killed at the prompt", "kill", None, None),
    ("the terminal killed at the wait", None, "kill", None),
]

# The desktop's locale, and the dialogue as the window gets it. LOCPATH
# holds the tests' own locales; an empty folder holds none.
LOCALES = [
    ("UTF-8", {"LANG": "C.UTF-8"}, PROMPT.encode(), PRIME.encode()),
    ("ISO-8859-2", {"LANG": "pl_PL.ISO-8859-2"}, PROMPT.encode("iso-8859-2"),
     PRIME.encode("iso-8859-2")),
    ("not installed, as over SSH", {"LANG": "pl_PL.UTF-8", "LOCPATH": "none"},
     PROMPT.encode(), PRIME.encode()),
]

# The message copied alone, in a desktop whose character set has the
# Polish letters, and in one that has none, where they are plain ASCII.
ALONE_IN_LOCALES = [
    ("ISO-8859-2", {"LANG": "pl_PL.ISO-8859-2"}, [line.encode("iso-8859-2") for line in ALONE]),
    ("not installed, as over SSH", {"LANG": "pl_PL.UTF-8", "LOCPATH": "none"},
     [b"Nie ma skryptu uruchom obok pliku uruchom.desktop. Rozpakuj archiwum",
      b"w calosci i kliknij dwukrotnie plik uruchom.desktop w rozpakowanym", b"katalogu.",
      b"The script uruchom is not beside uruchom.desktop. Unpack the whole archive",
      b"and double-click uruchom.desktop in the unpacked folder.",
      b"Nacisnij dowolny klawisz. Press any key."]),
]


def unpack(into):
    os.makedirs(into)
    with tarfile.open(package) as archive:
        archive.extractall(into)
    (folder,) = os.listdir(into)
    return os.path.join(into, folder)


def end(desktop, how):
    if how == "close":
        desktop.close_window()
    elif how == "kill":
        desktop.kill_terminal()
    else:
        desktop.type(how)


def dialogue(desktop, entry, env, prompt, verdict, at_prompt=None, at_wait="space", how=launcher):
    desktop.launch(how, entry, env)
    desktop.wait_for_text(prompt)
    if at_prompt:
        end(desktop, at_prompt)
        return desktop.wait_for_end()
    desktop.type("1", "7", "Return")
    desktop.wait_for_text(verdict)
    time.sleep(0.2)
    if not desktop.open():
        raise Failure("the window closed before a key")
    end(desktop, at_wait)
    return desktop.wait_for_end()


def expect(what, found, wanted):
    if found != wanted:
        raise Failure(f"{what}: {found!r}, not {wanted!r}")


def cannot(desktop, entry, how, lines, env=UTF8):
    """The entry's message, each of its LINES whole, in a window that then
    waits for a key."""
    desktop.launch(how, entry, env)
    desktop.wait_for_text(lines[-1])
    shown = desktop.log().replace(b"\r\n", b"\n").split(b"\n")
    for line in lines:
        if line not in shown:
            raise Failure(f"the window shows no line {line!r}: {shown!r}")
        if len(line.decode(errors="replace")) >= COLUMNS:
            raise Failure(f"{line!r} is broken by a terminal of {COLUMNS} columns")
    time.sleep(1)
    if not desktop.open():
        raise Failure(f"the window closed with no key; it showed {desktop.log()!r}")
    desktop.type("x")
    expect("the status", desktop.wait_for_end(), 1)


def packed_entry(here):
    return os.path.join(unpack(os.path.join(here, "package")), "uruchom.desktop")


def from_folder(desktop, here, name, otherwise):
    folder = unpack(os.path.join(here, name))
    entry = os.path.join(folder, "uruchom.desktop")
    if otherwise == MANGLED:
        cannot(desktop, entry, launcher, [line.encode() for line in MANGLED])
    else:
        expect("the status", dialogue(desktop, entry, UTF8, PROMPT.encode(), PRIME.encode()), 0)
    made = [os.path.join(d, "PWNED")
            for d in (here, folder, desktop.cwd, desktop.env["HOME"], os.getcwd())]
    expect("files made by the folder's name", [f for f in made if os.path.exists(f)], [])


def in_terminal(desktop, here, name):
    program = os.path.join(unpack(os.path.join(here, name)), "uruchom")
    status = dialogue(desktop, program, UTF8, PROMPT.encode(), PRIME.encode(),
                      how="pcmanfm-in-terminal")
    expect("the status", status, 0)


def ended(desktop, here, at_prompt, at_wait, wanted):
    status = dialogue(desktop, packed_entry(here), UTF8, PROMPT.encode(), PRIME.encode(),
                      at_prompt, at_wait)
    expect("the status", status, wanted)


def desktop_locale(here, env):
    """ENV, with LOCPATH "none" made an empty folder of its own."""
    if env.get("LOCPATH") == "none":
        env = dict(env, LOCPATH=os.path.join(here, "no locales"))
        os.makedirs(env["LOCPATH"])
    return env


def in_locale(desktop, here, env, prompt, verdict):
    env = desktop_locale(here, env)
    expect("the status", dialogue(desktop, packed_entry(here), env, prompt, verdict), 0)


def without_path(desktop, here):
    cannot(desktop, packed_entry(here), "glib-without-path", [line.encode() for line in NO_PATH])


def alone(desktop, here, env=UTF8, lines=tuple(line.encode() for line in ALONE)):
    entry = packed_entry(here)
    folder = os.path.join(here, "alone")
    os.mkdir(folder)
    shutil.copy(entry, folder)
    cannot(desktop, os.path.join(folder, "uruchom.desktop"), launcher, lines,
           desktop_locale(here, env))


def main():
    # A signal from outside ends the cases the way a failure does.
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, lambda number, frame: sys.exit(128 + number))
    # Each case: its name, why it is skipped or None, and what runs it.
    cases = []
    for name, folder, otherwise in FOLDERS:
        found = otherwise.get(launcher)
        skip = found if isinstance(found, str) else None
        cases.append((f"from a folder with {name}", skip, (from_folder, folder, found)))
    # Where PCManFM cannot start the entry, uruchom itself, in a terminal.
    if launcher == "pcmanfm":
        cases += [(f"uruchom in a terminal, from a folder with {name}", PERCENT if "%" in folder else None,
                   (in_terminal, folder))
                  for name, folder, otherwise in FOLDERS if otherwise.get(launcher)]
    if launcher == "glib":
        cases += [(f"ended by {name}", None, (ended, *ending)) for name, *ending in ENDINGS]
        cases += [(f"in a {name} desktop", None, (in_locale, *locale))
                  for name, *locale in LOCALES]
        cases.append(("started without its path", None, (without_path,)))
    cases.append(("copied alone, without uruchom", None, (alone,)))
    if launcher == "glib":
        cases += [(f"copied alone, in a {name} desktop", None, (alone, env, lines))
                  for name, env, lines in ALONE_IN_LOCALES]

    try:
        desktop = Desktop(dict(os.environ))
    except Failure as failure:
        print(f"FAILED  {launcher}: the desktop did not start: {failure}")
        sys.exit(1)
    root = tempfile.mkdtemp(prefix="desktop-entry-")
    try:
        passed, failed, skipped = each_row(
            [(f"{launcher}: {name}", skip,
              functools.partial(case, desktop, os.path.join(root, str(number)), *data))
             for number, (name, skip, (case, *data)) in enumerate(cases)],
            desktop.end_window, chosen)
    finally:
        desktop.close()
        shutil.rmtree(root, ignore_errors=True)
    print(f"desktop {launcher}: {passed} passed, {failed} failed, {skipped} skipped")
    sys.exit(1 if failed else 0)


main()
