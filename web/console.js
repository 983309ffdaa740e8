// The page's console: it shows what the program writes, decoded as
// Windows-1250, hands over each line typed, with its line end, and ends the
// program's wait for a key with the next key pressed. The program runs in a
// worker; once it has ended, the page says so and offers to run it again.
'use strict';

(function () {
  var screen = document.getElementById('console');
  var output = document.getElementById('output');
  var line = document.getElementById('line');
  var hint = document.getElementById('hint');
  var lineInEnglish = document.getElementById('line-en');
  var said = document.getElementById('said');
  var end = document.getElementById('end');
  var again = document.getElementById('again');
  var busy = document.getElementById('busy');
  var worker = null, decoder = null, waiting = false, started = false;
  // The lines handed over, and the timer of the sign of a long count.
  var handed = 0, counting = null;
  // Shown by the page until this script runs: where it does not, the
  // page's files are not together.
  document.getElementById('alone').hidden = true;
  screen.hidden = false;

  // Each character's byte in Windows-1250, read off the browser's own
  // decoder. One that the set does not hold becomes a question mark, the
  // mark a Windows console gives a character its code page lacks.
  var bytes_of = new Map();
  var windows1250 = new TextDecoder('windows-1250');
  for (var b = 0; b < 256; b++)
    bytes_of.set(windows1250.decode(new Uint8Array([b])), b);
  function encode(text) {
    var chars = Array.from(text), bytes = new Uint8Array(chars.length);
    chars.forEach(function (c, i) {
      bytes[i] = bytes_of.has(c) ? bytes_of.get(c) : 0x3f;
    });
    return bytes;
  }

  // What the program writes, a screen reader is told whenever it waits, for
  // a line or for a key, all at once: two announcements one after the
  // other may be spoken in either order, and the console's own text,
  // which grows, Chromium reads whole again. What was typed it has said
  // as the keys came.
  var unsaid = '';
  function show(text, typed) {
    output.appendChild(document.createTextNode(text));
    line.scrollIntoView({ block: 'nearest' });
    if (!typed)
      unsaid += text;
  }
  function tell() {
    // A screen reader forgets what a page told it before it had loaded.
    if (document.readyState !== 'complete') {
      window.addEventListener('load', function () {
        setTimeout(tell, 0);
      });
      return;
    }
    var polish = unsaid.split('\n').filter(Boolean).join('. ');
    unsaid = '';
    if (polish)
      said.textContent = polish;
  }

  // Said in Polish, then in English, each in its own language for a
  // screen reader's voice.
  function english(text) {
    var span = document.createElement('span');
    span.lang = 'en';
    span.textContent = text;
    return span;
  }
  function say(element, polish, inEnglish) {
    element.replaceChildren(polish + ' ', english(inEnglish));
  }

  // What the line is for, as a screen reader names and describes it, in
  // Polish, which it speaks in the page's voice; in English, as the page's
  // text beside it, which a screen reader that follows the language of the
  // text reads in its own.
  function name(polish, description, inEnglish) {
    line.setAttribute('aria-label', polish);
    hint.textContent = description;
    lineInEnglish.textContent = inEnglish;
  }

  // A count that takes long shows, outside the console, that the page is
  // at work; a quick answer shows nothing.
  var SIGN_AFTER_MS = 400;
  function atWork() {
    clearTimeout(counting);
    counting = setTimeout(function () {
      say(busy, 'Program liczy\u2026', 'The program is counting\u2026');
    }, SIGN_AFTER_MS);
  }
  function idle() {
    clearTimeout(counting);
    busy.textContent = '';
  }

  // The program with WebAssembly's vectors where the browser can compile
  // them, as this module of one vector instruction shows, else the one
  // without them.
  var vectors = WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0,
    253, 15, 253, 98, 11]));
  var program = vectors ? 'program.js' : 'program-generic.js';

  // A page from a server starts its worker from worker.js, as a strict
  // policy allows, and tells it which program to load. A page opened from
  // a file may not start a worker from another file: it loads the worker's
  // scripts itself, and starts one from their text.
  var fromFile = location.protocol === 'file:';
  function startWorker() {
    if (!fromFile)
      return new Worker(vectors ? 'worker.js' : 'worker.js#generic');
    var source = 'var createProgram = (' + defineProgram + ')();\n' + runProgram +
                 '\nrunProgram(self, createProgram);\n';
    return new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  }

  // Loads the worker's scripts into the page, then calls THEN with those
  // that are missing: a page from a server does so only to name them.
  var scripts = ['worker.js', program];
  function load(then) {
    var missing = [], left = scripts.length;
    scripts.forEach(function (script) {
      var element = document.createElement('script');
      element.src = script;
      element.onload = element.onerror = function (event) {
        if (event.type === 'error')
          missing.push(script);
        if (--left === 0)
          then(scripts.filter(function (s) { return missing.indexOf(s) >= 0; }));
      };
      document.head.appendChild(element);
    });
  }
  function lacking(missing) {
    var polish = missing.length > 1 ? 'Brak plik\u00f3w ' + missing.join(' i ')
                                    : 'Brak pliku ' + missing[0];
    var inEnglish = missing.length > 1 ? 'The files ' + missing.join(' and ') + ' are'
                                       : 'The file ' + missing[0] + ' is';
    ended(polish + ' obok index.html: rozpakuj ca\u0142e archiwum i otw\u00f3rz index.html ' +
          'w rozpakowanym folderze.', inEnglish + ' not beside index.html: unpack the whole ' +
          'archive and open index.html in the unpacked folder.', false);
  }
  // Where the program did not start, the files it lacks, else what the
  // browser said.
  function notStarted(reason) {
    load(function (missing) {
      if (missing.length)
        lacking(missing);
      else
        ended('Nie uda\u0142o si\u0119 uruchomi\u0107 programu' + (reason ? ': ' + reason : '.'),
              'The program could not start.', false);
    });
  }

  function run() {
    output.textContent = '';
    unsaid = '';
    end.textContent = '';
    again.hidden = true;
    line.hidden = false;
    line.value = '';
    fit();
    screen.classList.remove('waiting');
    said.textContent = '';
    name('Wpisz liczb\u0119 i naci\u015bnij Enter.', 'Escape, a potem Tab, przenosi fokus dalej.',
         'Type a number, then press Enter. Escape, then Tab, moves the focus on.');
    waiting = false;
    started = false;
    handed = 0;
    decoder = new TextDecoder('windows-1250');
    worker = startWorker();
    worker.onmessage = function (event) {
      var m = event.data;
      started = true;
      if (m.bytes) {
        show(decoder.decode(m.bytes, { stream: true }));
      } else if ('reads' in m) {
        // The program waits for what is typed, and has all that was.
        if (m.reads === handed) {
          idle();
          tell();
        }
      } else if (m.waiting) {
        // As a terminal drops the keys typed before the wait.
        idle();
        line.value = '';
        waiting = true;
        screen.classList.add('waiting');
        // Said after the verdict: a change of the line's own name or
        // description is spoken at once, or not at all.
        name('Naci\u015bnij dowolny klawisz, aby zako\u0144czy\u0107 program', '',
             'Press any key to end the program.');
        unsaid += '\nNaci\u015bnij dowolny klawisz, aby zako\u0144czy\u0107 program.';
        tell();
      } else if ('exit' in m) {
        ended('Program zako\u0144czy\u0142 dzia\u0142anie.', 'The program has ended.', true);
      } else if (m.failed) {
        notStarted(m.failed);
      }
    };
    worker.onerror = function (event) {
      if (started)
        ended('Program przerwa\u0142 dzia\u0142anie' + (event.message ? ': ' + event.message : '.'),
              'The program stopped.', true);
      else
        notStarted(event.message);
    };
    line.focus();
  }

  function ended(polish, inEnglish, offerAgain) {
    if (worker)
      worker.terminate();
    idle();
    waiting = false;
    screen.classList.remove('waiting');
    line.hidden = true;
    said.textContent = lineInEnglish.textContent = '';
    // The ending names the button's group, which a screen reader says as
    // the focus comes in, before the button; with no button to offer, the
    // focus goes to the ending itself.
    say(end, polish, inEnglish);
    again.hidden = !offerAgain;
    if (!offerAgain)
      end.tabIndex = -1;
    (offerAgain ? again : end).focus();
  }

  function keyPressed() {
    if (!waiting)
      return false;
    waiting = false;
    line.value = '';
    worker.postMessage({ key: true });
    return true;
  }

  // A key that sends nothing alone, as Shift, ends no wait, as in a console.
  var modifiers = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock',
                   'ScrollLock', 'Fn', 'Dead', 'Process', 'Unidentified'];
  // WebKitGTK names the key of Shift+Tab Unidentified; its code is Tab.
  function tab(event) {
    return event.key === 'Tab' || event.code === 'Tab';
  }

  // Each whole line, with its line end, goes to the program as Enter sends
  // it; the rest stays in the line, to be typed on.
  function handOver(text) {
    var lines = text.slice(0, text.lastIndexOf('\n') + 1);
    line.value = text.slice(lines.length);
    fit();
    if (!lines)
      return;
    show(lines, true);
    worker.postMessage({ typed: encode(lines) });
    handed++;
    atWork();
  }

  // The line grows with what it holds, as a console's wraps, and fits
  // again whenever the window's width changes, and once the page's style
  // has come: WebKit may run this script before it. A line tall enough for
  // the page's scroll bar is narrowed by it, and grows once more.
  function fit() {
    line.style.height = 'auto';
    line.style.height = line.scrollHeight + 'px';
    if (line.scrollHeight > line.clientHeight)
      line.style.height = line.scrollHeight + 'px';
  }
  window.addEventListener('resize', fit);
  window.addEventListener('load', fit);

  // Tab keeps the keys in the console, as a console window keeps them,
  // neither typed nor ending the wait; Escape, then Tab or Shift+Tab, moves
  // the focus on or back, as the line's description says: the Shift
  // between them keeps the Escape. At the wait Escape is a key like any
  // other, and Tab moves on from the button that follows.
  var escaped = false;
  line.addEventListener('keydown', function (event) {
    var leaving = escaped;
    if (tab(event) || modifiers.indexOf(event.key) < 0)
      escaped = event.key === 'Escape';
    if (tab(event)) {
      if (!leaving)
        event.preventDefault();
    } else if (waiting) {
      event.preventDefault();
      if (modifiers.indexOf(event.key) < 0)
        keyPressed();
    } else if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      handOver(line.value + '\n');
    }
  });
  // A phone's keyboard may send no key events, only what it put in the
  // line; a text pasted in may hold line ends.
  line.addEventListener('input', function () {
    if (!keyPressed())
      handOver(line.value);
  });

  // A key typed where the line does not have the keys, as after a
  // selection or a Tab, goes to the line, or ends the wait, as in a
  // console window. Shortcuts keep their meaning, copying above all.
  document.addEventListener('keydown', function (event) {
    var shortcut = (event.ctrlKey || event.altKey || event.metaKey) &&
                   !event.getModifierState('AltGraph');
    if (event.target === line || event.target === again || line.hidden || shortcut ||
        tab(event) || modifiers.indexOf(event.key) >= 0)
      return;
    if (waiting) {
      event.preventDefault();
      keyPressed();
    } else {
      line.focus();
    }
  });
  // A click or a tap anywhere gives the line the keys, unless it selected
  // text.
  document.addEventListener('click', function (event) {
    var selection = window.getSelection();
    if (!line.hidden && event.target !== again && (!selection || selection.isCollapsed))
      line.focus();
  });

  // A release that takes the page over from an earlier one serves files
  // that this page's may not go with: the page opens again as the new
  // release at once where nothing has been typed, else when the program is
  // run again, so that no run is cut short and none mixes two releases.
  // A worker of a folder above this one may control the page's first
  // visit, and serve none of its files: it is no release of this page's.
  var controlled = null, replaced = false;
  function own(worker) {
    return worker && worker.scriptURL === new URL('service-worker.js', location.href).href
           ? worker : null;
  }
  function taken() {
    replaced = replaced || controlled !== null;
    controlled = own(navigator.serviceWorker.controller);
    if (replaced && handed === 0 && line.value === '')
      location.reload();
  }
  again.addEventListener('click', function () {
    if (replaced)
      location.reload();
    else
      run();
  });

  // From a server the page is an app: its manifest names it and its icons,
  // and a service worker keeps its files for a visit without the network;
  // where the browser refuses one (a host without https), the page works as
  // before. From a file there is nothing to install or keep, and a browser
  // may not read the manifest there.
  function fromServer() {
    var manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.appendChild(manifest);
    if ('serviceWorker' in navigator) {
      controlled = own(navigator.serviceWorker.controller);
      navigator.serviceWorker.addEventListener('controllerchange', taken);
      navigator.serviceWorker.register('service-worker.js', { updateViaCache: 'none' })
        .catch(function () {});
    }
    run();
  }
  if (fromFile)
    load(function (missing) {
      if (missing.length)
        lacking(missing);
      else
        run();
    });
  else
    fromServer();
})();
