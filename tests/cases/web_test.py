"""The web page's cases, in one browser, on the unpacked web package: each
scene a row, a sequence of steps, real keys typed and taps made through
the browser's driver, with the page's state written down after each step,
opened from the file and from a server on 127.0.0.1 under a strict
Content-Security-Policy. The page may fetch nothing from outside its
folder, as the browser's own timings list what it fetched; from the server
no request may go to any file but the page's own, and the policy may
report nothing; Chromium's log must hold no error.

Usage: python3 web_test.py chromium|firefox|webkit PAGE-FOLDER [ROW]
       python3 web_test.py --time chromium|firefox|webkit PAGE-FOLDER [--without-vectors]
Prints a row for each scene (PASSED, FAILED or SKIPPED, and why), or only
for those whose titles hold ROW, and ends with status 1 if any failed, or
77, saying why, where the browser is not installed. --time prints,
instead, the seconds that the page took from Enter to the verdict for
2147483647, the least of three runs, with the program without vectors
where --without-vectors says so.
"""
import functools
import os
import shutil
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "drivers"))
from browsers import Failure, Server, Session, missing, temporary_folder  # noqa: E402
from desktop import SCALE, each_row, wait_for  # noqa: E402

PROMPT = "podaj liczbę całkowitą\n"
PRIME, NOT_PRIME = "jest liczbą pierwszą\n", "nie jest liczbą pierwszą\n"
ENDED = "Program zakończył działanie. The program has ended."
AGAIN = "Uruchom ponownie (run again)"
# The files that a browser with WebAssembly's vectors asks for: never the
# program without them.
FILES = {"/index.html", "/console.css", "/console.js", "/worker.js", "/program.js", "/icon.svg",
         "/manifest.webmanifest", "/service-worker.js", "/icon-180.png", "/icon-192.png", "/icon-512.png",
         "/icon-maskable-192.png", "/icon-maskable-512.png"}
# The service worker of the rows other than the offline one: it keeps
# nothing, so that each row meets its server as a first visit does.
KEEPS_NOTHING = {"/service-worker.js": "'use strict';\n"}
# A page whose browser cannot compile WebAssembly's vectors, as the page
# sees it: a script put before the page's own has WebAssembly.validate say
# no.
NO_VECTORS = ("no-vectors.js", "WebAssembly.validate = function () { return false; };\n",
              '<script src="console.js" defer></script>')
# What a screen reader is told of the line: its name and its description,
# in Polish, and the page's English beside it.
TO_TYPE = ("Wpisz liczbę i naciśnij Enter.", "Escape, a potem Tab, przenosi fokus dalej.",
           "Type a number, then press Enter. Escape, then Tab, moves the focus on.")
TO_END = ("Naciśnij dowolny klawisz, aby zakończyć program", "",
          "Press any key to end the program.")
# What a screen reader is told at the prompt, and last at the wait.
TOLD = "podaj liczbę całkowitą"
CALL = "Naciśnij dowolny klawisz, aby zakończyć program."
HEADING = "algorytm liczby pierwsze"

# The page's state as the cases read it: what the console shows, the line
# being typed, or null where none is drawn, whether it fits the line's box,
# whether the program waits for a key, what a screen reader was told last
# of what the program wrote, and whether the console's own text is spoken
# as it grows, what the page says once it has ended, and whether that names the group of the
# button that offers to run the program again,
# in a button of at least 44 by 44 CSS pixels, and the button's words; what
# has the keys, and whether a ring of 2 pixels or more shows it; the text
# selected; the line's name, its description and its English beside it;
# the texts marked as English; the heading, unseen; the sign of a long
# count; whether the line's box shows, and the keyboard it asks a phone
# for; what a copy took; and what the page was seen to do in a count
# (RECORD), and whether the page held the last Tab back from the browser
# (set up by act's first step); and the texts shown outside every landmark,
# as a checker of landmarks finds them.
STATE = """
const outside = [];
const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
while (texts.nextNode()) {
  const parent = texts.currentNode.parentElement;
  if (texts.currentNode.data.trim() && parent.getClientRects().length &&
      !parent.closest('main, header, footer, nav, aside, [role=main], [role=banner], ' +
                      '[role=contentinfo], [role=navigation], [role=complementary], [role=region]'))
    outside.push(texts.currentNode.data.trim());
}
const line = document.getElementById('line');
const again = document.getElementById('again');
const focused = document.activeElement;
const ring = focused && focused !== document.body ? getComputedStyle(focused) : null;
const size = again.getBoundingClientRect();
const heading = document.querySelector('h1');
const description = document.getElementById(line.getAttribute('aria-describedby'));
const group = again.closest('[role=group]');
const label = group && document.getElementById(group.getAttribute('aria-labelledby'));
const english = document.getElementById('line-en');
return {
  shows: document.getElementById('output').textContent,
  line: line.getClientRects().length ? line.value : null,
  fits: line.scrollHeight <= line.clientHeight + 1,
  waits: document.getElementById('console').classList.contains('waiting'),
  says: document.getElementById('end').textContent,
  told: document.getElementById('said').closest('[aria-live=polite]') ?
        document.getElementById('said').textContent : null,
  log_speaks: document.getElementById('output').getAttribute('aria-live') !== 'off',
  names_group: !!label && label === document.getElementById('end'),
  again: again.getClientRects().length ? size.width >= 44 && size.height >= 44 : null,
  again_says: again.getClientRects().length ? again.textContent : null,
  keys: focused ? focused.id : '',
  ring: ring ? ring.outlineStyle !== 'none' && parseFloat(ring.outlineWidth) >= 2 : null,
  selected: getSelection().toString(),
  named: [line.getAttribute('aria-label'), description && description.textContent,
          english.lang === 'en' ? english.textContent : null],
  english: Array.from(document.querySelectorAll('[lang=en]'), e => e.getClientRects().length ?
                      e.textContent.replace(/\\s+/g, ' ') : '').filter(t => t),
  heading: heading && heading.getBoundingClientRect().width <= 1 ? heading.textContent : null,
  busy: document.getElementById('busy').textContent,
  box: getComputedStyle(line).outlineStyle !== 'none',
  keyboard: line.inputMode,
  copied: window.copied || '',
  tab_held: window.tabHeld === undefined ? null : window.tabHeld,
  recorded: window.recorded || null,
  alone: !document.getElementById('alone').hidden,
  controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
  release: [document.documentElement.dataset.release || null, window.consoleRelease || null],
  console: document.getElementById('console').getClientRects().length > 0,
  outside: outside
};"""


def waiting_for(shows, line="", **more):
    return {"shows": shows, "line": line, "waits": True, "says": "", "again": None,
            "named": list(TO_END), "told": Ends(CALL), "log_speaks": False, "busy": "", "outside": [],
            **more}


def reading(shows, line="", **more):
    return {"shows": shows, "line": line, "fits": True, "waits": False, "says": "", "again": None,
            "keys": "line", "ring": True, "named": list(TO_TYPE), "told": TOLD,
            "english": [TO_TYPE[2]],
            "heading": HEADING, "alone": False, "outside": [], **more}


def ended(shows):
    return {"shows": shows, "line": None, "waits": False, "says": ENDED, "names_group": True,
            "told": "", "again": True,
            "again_says": AGAIN,
            "keys": "again", "ring": True, "english": ["The program has ended.", "(run again)"],
            "heading": HEADING, "busy": "", "outside": []}


class Prefix:
    """A state's text that must start with TEXT, as a selection made with the
    mouse, whose end each engine places in its own way."""

    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return isinstance(other, str) and other.startswith(self.text)

    def __repr__(self):
        return f"{self.text!r}..."


class Ends(Prefix):
    """A state's text that must end with TEXT, as what a screen reader is told
    at the wait, after all the program wrote since it last read."""

    def __eq__(self, other):
        return isinstance(other, str) and other.endswith(self.text)

    def __repr__(self):
        return f"...{self.text!r}"


# What the page does in a count, in order: the sign of a long count, and the
# verdict.
RECORD = """
window.recorded = [];
if (window.observer)
  window.observer.disconnect();
const output = document.getElementById('output'), busy = document.getElementById('busy');
window.observer = new MutationObserver(records => {
  for (const record of records) {
    if (record.target === busy)
      window.recorded.push('sign=' + busy.textContent);
    else if (/pierwsz/.test(output.textContent) && !window.recorded.includes('verdict'))
      window.recorded.push('verdict');
  }
});
window.observer.observe(document.body, { subtree: true, childList: true, attributes: true });"""
# The page's own timers, a hundred times as fast, as on a device a hundred
# times as slow as this one, for a count that takes a fraction of a second.
SLOW = """
const timeout = window.setTimeout;
window.setTimeout = (f, ms, ...rest) => timeout(f, ms / 100, ...rest);"""
SIGN = "sign=Program liczy… The program is counting…"
SELECTED = Prefix("podaj")

# Each scene: its name, where it is opened (file, server or both), and its
# steps, each what is done and the state after it. A step is keys to type
# (browsers.key_actions), ("tap", x, y) at a point of the window, ("hold",)
# to hold the server's program.js back until ("release",), ("late", path)
# to have it serve that file a second late, ("line", text)
# to put a pasted text in the line, ("phone",) to make the window a phone's,
# ("rect", width, height) another size, ("blur",) to take the keys from the
# page, ("neighbours",) to put a button before the page's content and one
# after it, ("select",) to select the console's first words with the mouse,
# ("record",) to record what the page does in a count (RECORD), or
# ("slow",) to make its timers a hundred times as fast.
SCENES = [
    ("17, its verdict, a key, and a run again", "both", [
        (None, reading(PROMPT)),
        (("17",), reading(PROMPT, "17")),
        (("Enter",), waiting_for(PROMPT + "17\n17" + PRIME, keys="line", ring=True)),
        (("a",), ended(PROMPT + "17\n17" + PRIME)),
        (("Enter",), reading(PROMPT)),
        (("4", "Enter"), waiting_for(PROMPT + "4\n4" + NOT_PRIME)),
        (("Shift",), waiting_for(PROMPT + "4\n4" + NOT_PRIME)),
        (("Escape",), ended(PROMPT + "4\n4" + NOT_PRIME)),
    ]),
    ("a line corrected with Backspace and the arrows", "file", [
        (("27",), reading(PROMPT, "27")),
        (("Left", "1"), reading(PROMPT, "217")),
        (("End", "Backspace"), reading(PROMPT, "21")),
        (("Backspace", "3"), reading(PROMPT, "23")),
        (("Home", "-"), reading(PROMPT, "-23")),
        (("Enter",), waiting_for(PROMPT + "-23\n-23" + NOT_PRIME)),
    ]),
    ("a line copied and pasted with the keys", "file", [
        (("17", ("Control", "a"), ("Control", "c"), "Backspace"), reading(PROMPT, "")),
        ((("Control", "v"), ("Control", "v")), reading(PROMPT, "1717")),
        (("Enter",), waiting_for(PROMPT + "1717\n1717" + NOT_PRIME)),
    ]),
    # Text selected with the mouse takes the focus from the line: the next
    # key goes there all the same, and a copy neither loses the selection
    # nor ends the wait.
    ("text selected, then keys typed, at the prompt and at the wait", "file", [
        (("1",), reading(PROMPT, "1")),
        (("select",), {"line": "1", "keys": "", "selected": SELECTED, "waits": False}),
        (("7",), reading(PROMPT, "17")),
        (("Enter",), waiting_for(PROMPT + "17\n17" + PRIME)),
        (("select",), waiting_for(PROMPT + "17\n17" + PRIME, keys="", selected=SELECTED)),
        ((("Control", "c"),), waiting_for(PROMPT + "17\n17" + PRIME, selected=SELECTED,
                                          copied=SELECTED)),
        (("x",), ended(PROMPT + "17\n17" + PRIME)),
    ]),
    # Tab keeps the keys in the console: it is not typed, nor does it end the
    # wait; after Escape it is the browser's, to move the focus on.
    ("Tab at the prompt and at the wait", "file", [
        (("1", "Tab"), reading(PROMPT, "1", tab_held=True)),
        ((("Shift", "Tab"), "7"), reading(PROMPT, "17", tab_held=True)),
        (("Enter",), waiting_for(PROMPT + "17\n17" + PRIME)),
        (("Tab",), waiting_for(PROMPT + "17\n17" + PRIME, keys="line", tab_held=True)),
        (("x",), ended(PROMPT + "17\n17" + PRIME)),
        (("Enter", "Escape", "Tab"), {"shows": PROMPT, "line": "", "tab_held": False}),
    ]),
    # Among other controls, as where a page holds the console, Escape, then
    # Tab or Shift+Tab, moves the focus to the next or the one before; the
    # Shift comes between the Escape and the Tab.
    ("Escape, then Tab or Shift+Tab, among other controls", "file", [
        (("neighbours",), reading(PROMPT)),
        (("1", "Escape", "Tab"), {"line": "1", "keys": "after", "tab_held": False}),
        ((("Shift", "Tab"),), reading(PROMPT, "1")),
        (("Escape", ("Shift", "Tab")), {"line": "1", "keys": "before", "tab_held": False}),
    ]),
    ("a long line fits again once the window narrows", "file", [
        (("rect", 1280, 800), reading(PROMPT)),
        (("1" * 200,), reading(PROMPT, "1" * 200)),
        (("rect", 390, 844), reading(PROMPT, "1" * 200)),
        (("Enter",), waiting_for(PROMPT + "1" * 200 + "\n2147483647" + PRIME)),
    ]),
    # A quick answer shows no sign; one that takes longer than the page
    # waits for it does, outside the console, till the verdict.
    ("the sign of a long count, and none for a quick one", "server", [
        (("record",), reading(PROMPT)),
        (("17", "Enter"), waiting_for(PROMPT + "17\n17" + PRIME, recorded=["verdict"])),
        (("a",), ended(PROMPT + "17\n17" + PRIME)),
        (("Enter",), reading(PROMPT)),
        (("slow",), reading(PROMPT)),
        (("record",), reading(PROMPT)),
        (("2147483647", "Enter"), waiting_for(
            PROMPT + "2147483647\n2147483647" + PRIME, recorded=[SIGN, "verdict", "sign="])),
    ]),
    # The program's script comes only when the server is told: what is
    # typed before it starts is kept for it, and a key typed before the
    # verdict does not end the wait.
    ("a number and a key typed before the program starts", "server", [
        (("hold",), {"shows": "", "line": "", "waits": False, "says": ""}),
        (("17", "Enter", "x"), {"shows": "17\n", "line": "x", "waits": False, "says": ""}),
        (("release",), waiting_for("17\n" + PROMPT + "17" + PRIME)),
        (("y",), ended("17\n" + PROMPT + "17" + PRIME)),
    ]),
    # The page's style comes after its script, which WebKit then runs
    # first: the line fits once the style has come.
    ("the style served late", "server", [
        (("late", "/console.css"), reading(PROMPT)),
        (("17", "Enter"), waiting_for(PROMPT + "17\n17" + PRIME)),
    ]),
    # Each character that Windows-1250 lacks reaches the program as a
    # question mark: the dotless i's low byte would be the digit 1.
    ("letters beyond Windows-1250 and the program's own", "file", [
        (("1ı7", "Enter"), waiting_for(PROMPT + "1ı7\n1" + NOT_PRIME)),
        (("a",), ended(PROMPT + "1ı7\n1" + NOT_PRIME)),
        (("Enter",), reading(PROMPT)),
        (("2😀3ą", "Enter"), waiting_for(PROMPT + "2😀3ą\n2" + PRIME)),
    ]),
    ("lines pasted in at once", "file", [
        (("line", "4\n17"), waiting_for(PROMPT + "4\n4" + NOT_PRIME)),
    ]),
    ("a line of a megabyte pasted in", "file", [
        (("line", "9" * 1048576), reading(PROMPT, "9" * 1048576)),
        (("Enter",), waiting_for(PROMPT + "9" * 1048576 + "\n2147483647" + PRIME)),
    ]),
    # Before any tap, the line's box shows where to type, and it asks for a
    # keyboard of digits, which has the minus sign.
    ("on a phone: the line shows, a tap brings the keys, a minus sign typed", "server", [
        (("phone",), reading(PROMPT, box=True, keyboard="numeric")),
        (("blur",), {"shows": PROMPT, "line": "", "keys": "", "box": True}),
        (("tap", 200, 400), reading(PROMPT)),
        (("-7", "Enter"), waiting_for(PROMPT + "-7\n-7" + NOT_PRIME)),
        (("b",), ended(PROMPT + "-7\n-7" + NOT_PRIME)),
    ]),
]

# What the page fetched, as the browser itself times it: from the file as
# from the server, only from the page's own folder.
RESOURCES = "return performance.getEntriesByType('resource').map(e => e.name);"

# index.html copied out of its folder alone: it says so, in both languages,
# and draws no console. With its console but not all of the program's
# files, from the file or from a server, it names those missing and offers
# nothing.
ALONE = {"shows": "", "says": "", "alone": True, "console": False, "outside": [], "english": [
    "The page did not find its files: open index.html in the unpacked folder, beside "
    "console.css, console.js, worker.js and program.js."]}
UNPACK = (" obok index.html: rozpakuj całe archiwum i otwórz index.html w rozpakowanym folderze.",
          " not beside index.html: unpack the whole archive and open index.html in the unpacked "
          "folder.")
PARTS = {"shows": "", "line": None, "alone": False, "again": None, "outside": [],
         "says": "Brak plików worker.js i program.js" + UNPACK[0] + " The files worker.js and "
                 "program.js are" + UNPACK[1]}
NO_PROGRAM = {"shows": "", "line": None, "alone": False, "again": None, "outside": [],
              "says": "Brak pliku program.js" + UNPACK[0] + " The file program.js is" + UNPACK[1]}

# The worst case: the page must go on meanwhile, its timers late by no
# more than this, and its text selectable. The page's own clock times it,
# from the Enter key's event to the verdict's text.
RESPONSIVE_MS = 250
PROBE = """
window.lateness = [];
let last = performance.now();
window.probe = setInterval(() => {
  const now = performance.now();
  window.lateness.push(now - last - 10);
  last = now;
}, 10);
document.addEventListener('keydown', event => {
  if (event.key === 'Enter') window.entered = performance.now();
}, true);
new MutationObserver(() => {
  if (/pierwsz/.test(document.getElementById('output').textContent) && !window.answered)
    window.answered = performance.now();
}).observe(document.getElementById('output'), { childList: true, characterData: true, subtree: true });"""


def short(value):
    text = repr(value)
    return text if len(text) < 200 else text[:90] + f"... ({len(text)} characters) ..." + text[-90:]


# How long a step's state may take to come: a few seconds, and meanwhile
# as long as the program has yet to write, or counts (the sign of a long
# count), up to its slowest count; more for a start held back.
QUICK, COUNT, STARTING = 3 * SCALE, 60 * SCALE, 15 * SCALE


def expect(session, state, step, patience=QUICK):
    """Waits until the page's state holds STATE; fails with what it holds."""
    start = time.monotonic()
    deadline = start + patience
    while True:
        # A page that is not the console's yet, or is being replaced, has
        # no state to give.
        try:
            seen = session.script(STATE)
        except Failure as failure:
            seen = {"no state": str(failure)}
        if seen is None:
            seen = {"no state": "the script gave nothing back"}
        if all(seen.get(key) == value for key, value in state.items()):
            return
        if "no state" not in seen and (seen["busy"] or
                                       not (seen["shows"] or seen["says"] or seen["alone"])):
            deadline = max(deadline, min(time.monotonic() + QUICK, start + COUNT))
        if time.monotonic() > deadline:
            differs = {k: (short(seen.get(k)), short(v)) for k, v in state.items() if seen.get(k) != v}
            if "no state" in seen:
                differs["the page's state"] = (seen["no state"], "readable")
            raise Failure(f"after {short(step)}: " + "; ".join(
                f"{k} is {was}, not {want}" for k, (was, want) in differs.items()))
        time.sleep(0.05)


def act(session, step, gate):
    kind = step[0]
    if kind == "hold":
        gate.path = "/program.js"
        gate.clear()
    elif kind == "late":
        gate.path = step[1]
        gate.clear()
        threading.Timer(1, gate.set).start()
    elif kind == "release":
        gate.set()
    elif kind == "tap":
        session.tap(step[1], step[2])
    elif kind == "line":
        # As a paste leaves it: the text in the line, and the line told.
        session.script("const line = document.getElementById('line'); line.value = arguments[0];"
                       "line.dispatchEvent(new Event('input'));", step[1])
    elif kind == "blur":
        session.script("document.activeElement.blur();")
    elif kind == "phone":
        session.call("rect", {"width": 390, "height": 844})
    elif kind == "rect":
        session.call("rect", {"width": step[1], "height": step[2]})
    elif kind == "select":
        session.script("if (!window.copied) document.addEventListener('copy', () => {"
                       " window.copied = getSelection().toString(); });")
        top = session.script("const r = document.getElementById('output').getClientRects()[0];"
                             "return [r.left, r.top + 10];")
        session.drag((int(top[0]) + 1, int(top[1])), (int(top[0]) + 200, int(top[1])))
    elif kind == "neighbours":
        session.script("const before = document.createElement('button'), after = before.cloneNode();"
                       "before.id = 'before'; after.id = 'after';"
                       "document.body.prepend(before); document.body.append(after);")
    elif kind == "record":
        session.script(RECORD)
    elif kind == "slow":
        session.script(SLOW)
    else:
        session.type(*step)


def scene(session, url, steps, gate):
    """Opens the page, then takes the steps. A first step with no action,
    or one that holds the server back or makes it late, is taken with the
    opening, and its state is the page's once opened; else that is the
    prompt."""
    session.call("rect", {"width": 1024, "height": 768})
    first = steps[0][0] is None or steps[0][0][0] in ("hold", "late")
    opening, after = steps[0] if first else (None, reading(PROMPT))
    if opening:
        act(session, opening, gate)
    session.open(url)
    session.script("addEventListener('keydown', e => {"
                   " if (e.code === 'Tab') window.tabHeld = e.defaultPrevented; });")
    expect(session, after, "opening the page")
    for action, state in steps[1:] if first else steps:
        act(session, action, gate)
        expect(session, state, action, STARTING if action[0] == "release" else QUICK)


def worst_case(session, url):
    """2147483647: the seconds from Enter to the verdict, while the page's
    timers run on time and its text can be selected."""
    session.open(url)
    expect(session, reading(PROMPT), "opening the page")
    session.type("2147483647")
    session.script(PROBE)
    session.type("Enter")
    selected = session.script("""
      const range = document.createRange();
      range.selectNodeContents(document.getElementById('output'));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return getSelection().toString();""")
    expect(session, waiting_for(PROMPT + "2147483647\n2147483647" + PRIME), "Enter")
    took = session.script("return (window.answered - window.entered) / 1000;")
    lateness = session.script("clearInterval(window.probe); return Math.max(...window.lateness);")
    if not selected.startswith(PROMPT):
        raise Failure(f"the text could not be selected during the count: {selected!r}")
    if lateness > RESPONSIVE_MS:
        raise Failure(f"the page's timers ran {lateness:.0f} ms late during the count")
    return took


def page_row(session, url, steps, clean, gate):
    """A row on the page, its scene or the worst case; then the browser's
    log, and what the page fetched. Returns what the row's title adds."""
    added = ""
    if steps:
        scene(session, url, steps, gate)
    else:
        added = f" ({worst_case(session, url):.2f} s)"
    errors = session.console_errors()
    if errors and clean:
        raise Failure(f"the browser's log holds errors: {errors}")
    base = url[:url.rindex("/") + 1]
    strangers = [name for name in session.script(RESOURCES) if not name.startswith(base)]
    if strangers:
        raise Failure(f"the page fetched from outside its folder: {strangers}")
    return added


def without_vectors(page, folder):
    """A copy of PAGE in FOLDER whose browser, as the page sees it, cannot
    compile WebAssembly's vectors."""
    shutil.copytree(page, folder)
    script, text, before = NO_VECTORS
    with open(os.path.join(folder, script), "w") as f:
        f.write(text)
    index = os.path.join(folder, "index.html")
    with open(index) as f:
        html = f.read()
    if before not in html:
        raise Failure(f"index.html has no {before}")
    with open(index, "w") as f:
        f.write(html.replace(before, f'<script src="{script}"></script>\n{before}'))
    return folder


def programs_row(session, url, gate, fetched):
    """The whole dialogue on a page whose browser cannot compile the vectors:
    the page must have fetched the program without them, and not the other,
    as fetched() lists what it fetched: from the file, the scripts it holds;
    from the server, what the server heard."""
    scene(session, url, SCENES[0][2], gate)
    names = sorted({name.rsplit("/", 1)[-1] for name in fetched() if "/program" in name})
    if names != ["program-generic.js"]:
        raise Failure(f"the page fetched {names}, not ['program-generic.js']")
    return ""


def newer_release(page, folder, mark):
    """A copy of PAGE in FOLDER as a later release: its page, its console
    and its service worker changed, and each of the first two marked MARK."""
    shutil.copytree(page, folder)
    edits = [("index.html", '<html lang="pl">', f'<html lang="pl" data-release="{mark}">'),
             ("console.js", "'use strict';", f"'use strict';\nwindow.consoleRelease = '{mark}';"),
             ("service-worker.js", "var RELEASE = STORE + ' ", f"var RELEASE = STORE + ' {mark} ")]
    for name, old, new in edits:
        path = os.path.join(folder, name)
        with open(path) as f:
            text = f.read()
        if old not in text:
            raise Failure(f"{name} has no {old}")
        with open(path, "w") as f:
            f.write(text.replace(old, new, 1))
    return folder


# The names of the stores of the page's origin, once the browser has given
# them.
STORES = """
caches.keys().then(names => { window.stores = names; });
return window.stores || null;"""
# What the browser does on its own at a navigation, and a day after the last
# look: it asks the host for the service worker, to find a new release.
LOOK = "navigator.serviceWorker.getRegistration().then(r => r.update());"


def kept(session, marks, what):
    """Waits until the stores are those of the releases MARKS (None for the
    package's own, whose name ends in its address and its checksum); fails,
    naming WHAT."""
    deadline = time.monotonic() + STARTING
    while True:
        names = session.script(STORES)
        before_checksums = [name.split(" ")[-2] for name in names or []]
        if names is not None and [None if word.startswith("http") else word
                                  for word in before_checksums] == marks:
            return
        if time.monotonic() > deadline:
            raise Failure(f"{what}: the stores are {names}, not {marks}, after {STARTING:g} s")
        time.sleep(0.05)


# What a page opened shows, once it has loaded: whether it is the console,
# and the first words of its text.
SHOWN = """
return document.readyState === 'complete' && document.body ?
  [!!document.getElementById('console'), document.body.textContent.trim().slice(0, 40)] : null;"""
# The release that failed to be kept, once its worker is gone: the look
# finds it, and its install fails.
FAILED = """
navigator.serviceWorker.getRegistration().then(r => r.update()).then(r => {
  const worker = r.installing;
  if (!worker || worker.state === 'redundant')
    window.failed = !!worker;
  else
    worker.addEventListener('statechange', () => {
      if (worker.state === 'redundant') window.failed = true;
    });
}, () => { window.failed = 'the look failed'; });"""


def read(session, script):
    """What SCRIPT gives back, or None where the page is being replaced."""
    try:
        return session.script(script)
    except Failure:
        return None


def begins(folder, name):
    """The first words of the text NAME in FOLDER, as a browser shows it."""
    with open(os.path.join(folder, name), encoding="utf-8-sig") as f:
        return f.read(100).replace("\r\n", "\n").strip()[:40]


def shown(session, url, console, text):
    """Opens URL, which must show the console or not, as CONSOLE says, and
    begin with TEXT."""
    session.open(url)
    seen = wait_for(f"{url} loaded", lambda: read(session, SHOWN), 3)
    if seen != [console, Prefix(text)]:
        raise Failure(f"{url} shows {seen}, not {[console, text]}")


def offline_row(session, browser, page, newer, third, broken):
    """The page from a server of its own, as an app: a first visit leaves it
    in a service worker's hands and installable; its worker serves its own
    files, the texts among them, and hands every other address of the
    folder to the host; a release that could not be kept leaves nothing;
    with the server stopped, a reload gives the whole dialogue, and the
    texts still come; with a new release served at the same address, a
    reload gives the new page, and the old files go; a release that comes
    while something is typed leaves the run whole, and running again gives
    the new page."""
    server = Server(page)
    base, port = server.url, server.port
    url = base + "index.html"
    try:
        session.open(url)
        expect(session, reading(PROMPT, controlled=True, release=[None, None]), "a first visit")
        kept(session, [None], "after a first visit")
        if browser == "chromium":
            errors = session.installability_errors()
            if errors:
                raise Failure(f"Chromium finds it not installable: {errors}")
        asked = list(server.requests)
        shown(session, base + "CZYTAJ.txt", False, begins(page, "CZYTAJ.txt"))
        shown(session, base + "nic.html", False, "Error response")
        shown(session, base + "?z=1", True, "")
        expect(session, reading(PROMPT, controlled=True), "the page with a query")
        # A text's page asks for the host's favicon.ico of its own accord.
        heard = [path for path in server.requests[len(asked):] if path != "/favicon.ico"]
        if heard != ["/nic.html"]:
            raise Failure(f"the host was asked for {heard}, not ['/nic.html']")
        server.close()
        server = Server(broken, port=port)
        session.script(FAILED)
        failed = wait_for("the release without its program to fail",
                          lambda: read(session, "return window.failed;"), 15)
        if failed is not True:
            raise Failure(f"the release without its program: {failed or 'no new worker'}")
        kept(session, [None], "a release that could not be kept")
        server.close()
        server = None
        shown(session, base + "LICENCJE.txt", False, begins(page, "LICENCJE.txt"))
        session.open(url)
        expect(session, reading(PROMPT, controlled=True), "a reload with the server stopped")
        for action, state in SCENES[0][2][1:]:
            act(session, action, None)
            expect(session, state, action)
        server = Server(newer, port=port)
        session.open(url)
        expect(session, reading(PROMPT, controlled=True, release=["newer", "newer"]),
               "a reload after the upgrade", STARTING)
        kept(session, ["newer"], "a reload after the upgrade")
        session.type("17", "Enter")
        expect(session, waiting_for(PROMPT + "17\n17" + PRIME, release=["newer", "newer"]),
               "17 with the new release")
        server.close()
        server = Server(third, port=port)
        session.script(LOOK)
        kept(session, ["third"], "a release that came during a run")
        expect(session, waiting_for(PROMPT + "17\n17" + PRIME, release=["newer", "newer"]),
               "the run, with the next release come")
        act(session, ("a",), None)
        expect(session, {**ended(PROMPT + "17\n17" + PRIME), "release": ["newer", "newer"]}, "a")
        act(session, ("Enter",), None)
        expect(session, reading(PROMPT, controlled=True, release=["third", "third"]),
               "a run again after the release came", STARTING)
        return ""
    finally:
        if server:
            server.close()


# Whether the page has started another load of itself, where the browser
# tells (the Navigation API), and which worker controls it once a worker
# takes it over; set up once the page has loaded, to be read after that.
WATCH = """
window.first = true;
if (window.navigation)
  navigation.addEventListener('navigate', () => { window.navigated = true; });
navigator.serviceWorker.addEventListener('controllerchange', () => {
  window.taken = navigator.serviceWorker.controller.scriptURL;
});"""
SEEN = "return [window.first || false, window.navigated || false, window.taken || null];"


def nested_row(session, nest):
    """Release A in a folder, release B in its sub-folder: once A keeps the
    folder, B's first visit is B's page whole, and it stays that page when
    B's worker takes it over, as B's own release, in which it runs; A's page
    is A's still. B's worker is held back till the page is watched."""
    gate = threading.Event()
    gate.path = "/sub/service-worker.js"
    gate.set()
    server = Server(nest, gate)
    try:
        session.open(server.url + "index.html")
        expect(session, reading(PROMPT, controlled=True, release=[None, None]), "A's first visit")
        kept(session, [None], "A's first visit")
        gate.clear()
        session.open(server.url + "sub/index.html")
        first = read(session, "return [document.documentElement.dataset.release || null,"
                              " window.consoleRelease || null];")
        if first != ["sub", "sub"]:
            raise Failure(f"B's first visit is the page of releases {first}, not ['sub', 'sub']")
        session.script(WATCH)
        gate.set()

        def taken():
            seen = read(session, SEEN)
            if seen is not None and seen[:2] != [True, False]:
                raise Failure("B's page loaded itself again as B's worker took it over")
            return seen and seen[2]
        by = wait_for("B's worker to take its page over", taken, 15)
        if by != server.url + "sub/service-worker.js":
            raise Failure(f"B's page is taken over by {by}")
        kept(session, [None, "sub"], "B's worker taking its page over")
        session.type("17", "Enter")
        expect(session, waiting_for(PROMPT + "17\n17" + PRIME, release=["sub", "sub"]), "17 under B")
        taken()
        session.open(server.url + "index.html")
        expect(session, reading(PROMPT, controlled=True, release=[None, None]), "A again")
        return ""
    finally:
        gate.set()
        server.close()


LANDMARKS = {"main", "banner", "contentinfo", "navigation", "complementary", "region"}


def tree_row(session, url):
    """The line as a screen reader finds it in Chromium's accessibility
    tree: one line, named, with its description, under the heading, both in
    the main landmark; and the page's description, as a search engine reads
    it."""
    session.open(url)
    expect(session, reading(PROMPT), "opening the page")
    nodes = session.accessibility_tree()
    parents = {node["nodeId"]: node.get("parentId") for node in nodes}
    roles = {node["nodeId"]: node.get("role", {}).get("value") for node in nodes}

    def landmark(node):
        at = node.get("parentId")
        while at and roles.get(at) not in LANDMARKS:
            at = parents.get(at)
        return roles.get(at)
    found = {}
    for node in nodes:
        role = node.get("role", {}).get("value")
        properties = {p["name"]: p["value"].get("value") for p in node.get("properties", [])}
        if role == "textbox":
            found["line"] = (node.get("name", {}).get("value"), node.get("description", {}).get("value"),
                             properties.get("multiline"), landmark(node))
        elif role == "heading":
            found["heading"] = (node.get("name", {}).get("value"), properties.get("level"), landmark(node))
    wanted = {"line": (*TO_TYPE[:2], False, "main"), "heading": (HEADING, 1, "main")}
    if found != wanted:
        raise Failure(f"the tree holds {found}, not {wanted}")
    if not session.script("const m = document.querySelector('meta[name=description]');"
                          "return m && m.content.trim();"):
        raise Failure("the page has no description")
    return ""


def server_row(server):
    """What the server heard of every row: only the page's files asked for,
    and no report of the policy's."""
    strangers = sorted(set(server.requests) - FILES)
    if strangers or server.reports:
        raise Failure(f"requests {strangers}, reports {server.reports}")
    return ""


def main():
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, lambda number, frame: sys.exit(128 + number))
    timing = sys.argv[1:2] == ["--time"]
    args = sys.argv[2:] if timing else sys.argv[1:]
    if len(args) not in (2, 3) or args[0] not in ("chromium", "firefox", "webkit") or \
            (timing and args[2:] not in ([], ["--without-vectors"])):
        sys.exit(__doc__)
    browser, folder, chosen = (*args, None)[:3]
    lacking = missing(browser)
    if lacking:
        print(f"{browser}: {lacking}")
        sys.exit(77)
    page = os.path.abspath(folder)
    work = temporary_folder()
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    shutil.copy(os.path.join(page, "index.html"), alone)
    parts = os.path.join(work, "parts")
    os.makedirs(parts)
    for file in ("index.html", "console.css", "console.js"):
        shutil.copy(os.path.join(page, file), parts)
    no_program = os.path.join(work, "no program")
    shutil.copytree(page, no_program, ignore=shutil.ignore_patterns("program.js"))
    # Clear, it holds the server's answer for program.js back.
    gate = threading.Event()
    gate.path = "/program.js"
    gate.set()
    server = Server(page, gate, KEEPS_NOTHING)
    lacking_server = Server(no_program, instead=KEEPS_NOTHING)
    vectorless = without_vectors(page, os.path.join(work, "no vectors"))
    vectorless_server = Server(vectorless, instead=KEEPS_NOTHING)
    session = None
    passed = failed = skipped = 0
    try:
        session = Session(browser, work)
        where = {"file": "file://" + page + "/index.html", "server": server.url + "index.html"}
        if timing:
            try:
                url = vectorless_server.url + "index.html" if chosen else where["server"]
                print(f"{min(worst_case(session, url) for _ in range(3)):.3f}")
            except Failure as failure:
                print(f"{browser}: {failure}")
                return 1
            return 0
        print(f"{browser} {session.version}")
        # Each row: its title, its address, its steps, and whether the
        # browser's log must stay clean (the files that the page alone
        # lacks are errors there); then what the server heard of them all.
        rows = [(f"{name}, from the {origin}", where[origin], steps, True)
                for name, places, steps in SCENES
                for origin in (("file", "server") if places == "both" else (places,))]
        rows += [("2147483647, the page going on meanwhile, from the " + o, where[o], None, True)
                 for o in ("file", "server")]
        rows.append(("index.html copied alone, from the file", "file://" + alone + "/index.html",
                     [(None, ALONE)], False))
        rows.append(("the page without its worker and program, from the file",
                     "file://" + parts + "/index.html", [(None, PARTS)], False))
        rows.append(("the page without its program, from a server",
                     lacking_server.url + "index.html", [(None, NO_PROGRAM)], False))
        checks = [(f"{browser}: {name}", None, functools.partial(page_row, session, url, steps, clean, gate))
                  for name, url, steps, clean in rows]
        title = f"{browser}: the program without vectors where WebAssembly.validate says no, from the "
        checks.append((title + "file", None, functools.partial(
            programs_row, session, "file://" + vectorless + "/index.html", gate,
            lambda: session.script("return Array.from(document.scripts, s => s.src);"))))
        checks.append((title + "server", None, functools.partial(
            programs_row, session, vectorless_server.url + "index.html", gate,
            lambda: vectorless_server.requests)))
        broken = newer_release(page, os.path.join(work, "broken"), "broken")
        os.remove(os.path.join(broken, "program.js"))
        checks.append((f"{browser}: offline from a server, as an app, and its new releases", None,
                       functools.partial(offline_row, session, browser, page,
                                         newer_release(page, os.path.join(work, "newer"), "newer"),
                                         newer_release(page, os.path.join(work, "third"), "third"),
                                         broken)))
        nest = os.path.join(work, "nest")
        shutil.copytree(page, nest)
        newer_release(page, os.path.join(nest, "sub"), "sub")
        checks.append((f"{browser}: a release in a sub-folder of another's", None,
                       functools.partial(nested_row, session, nest)))
        checks.append((f"{browser}: the line and the heading in the accessibility tree, and the description",
                       None if browser == "chromium" else "its driver reaches no accessibility tree",
                       functools.partial(tree_row, session, where["server"])))
        checks.append((f"{browser}: from the server, only the page's files, and nothing the policy stopped",
                       None, functools.partial(server_row, server)))
        passed, failed, skipped = each_row(checks, gate.set, chosen)
    except Failure as failure:
        print(f"FAILED  {browser}: the browser did not start: {failure}")
        failed += 1
    finally:
        if session:
            session.close()
        server.close()
        lacking_server.close()
        vectorless_server.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"web {browser}: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
