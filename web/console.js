// The page's console: it shows what the program writes, decoded as
// Windows-1250, hands over each line typed, with its line end, and ends the
// program's wait for a key with the next key pressed. The program runs in a
// worker; once it has ended, the page says so and offers to run it again.
'use strict';

(function () {
  var screen = document.getElementById('console');
  var output = document.getElementById('output');
  var line = document.getElementById('line');
  var end = document.getElementById('end');
  var status = document.getElementById('status');
  var again = document.getElementById('again');
  var worker = null, decoder = null, waiting = false;
  // Shown by the page until this script runs: where it does not, the
  // page's files are not together.
  document.getElementById('alone').hidden = true;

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

  function show(text) {
    output.appendChild(document.createTextNode(text));
    line.scrollIntoView({ block: 'nearest' });
  }

  // A page from a server starts its worker from worker.js, as a strict
  // policy allows. A page opened from a file may not start a worker from
  // another file: it loads the worker's scripts itself, and starts one from
  // their text.
  var fromFile = location.protocol === 'file:';
  function startWorker() {
    if (!fromFile)
      return new Worker('worker.js');
    var source = 'var createProgram = (' + defineProgram + ')();\n' + runProgram +
                 '\nrunProgram(self, createProgram);\n';
    return new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  }

  function load(script, then) {
    var element = document.createElement('script');
    element.src = script;
    element.onload = then;
    element.onerror = function () {
      ended('Brak pliku ' + script + ' obok index.html.', 'The file ' + script +
            ' is not beside index.html.');
    };
    document.head.appendChild(element);
  }

  function run() {
    output.textContent = '';
    end.hidden = true;
    line.hidden = false;
    line.value = '';
    fit();
    screen.classList.remove('waiting');
    waiting = false;
    decoder = new TextDecoder('windows-1250');
    worker = startWorker();
    worker.onmessage = function (event) {
      var m = event.data;
      if (m.bytes) {
        show(decoder.decode(m.bytes, { stream: true }));
      } else if (m.waiting) {
        // As a terminal drops the keys typed before the wait.
        line.value = '';
        waiting = true;
        screen.classList.add('waiting');
      } else if ('exit' in m) {
        ended('Program zako\u0144czy\u0142 dzia\u0142anie z kodem ' + m.exit + '.',
              'The program ended with status ' + m.exit + '.');
      } else if (m.failed) {
        ended('Nie uda\u0142o si\u0119 uruchomi\u0107 programu: ' + m.failed,
              'The program could not start.');
      }
    };
    worker.onerror = function (event) {
      ended('Nie uda\u0142o si\u0119 uruchomi\u0107 programu' +
            (event.message ? ': ' + event.message : '.'), 'The program could not start.');
    };
    line.focus();
  }

  function ended(polish, english) {
    if (worker)
      worker.terminate();
    waiting = false;
    screen.classList.remove('waiting');
    line.hidden = true;
    status.textContent = polish + ' ' + english;
    end.hidden = false;
    again.focus();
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

  // Each whole line, with its line end, goes to the program as Enter sends
  // it; the rest stays in the line, to be typed on.
  function handOver(text) {
    var lines = text.slice(0, text.lastIndexOf('\n') + 1);
    line.value = text.slice(lines.length);
    fit();
    if (!lines)
      return;
    show(lines);
    worker.postMessage({ typed: encode(lines) });
  }

  // The line grows with what it holds, as a console's wraps.
  function fit() {
    line.style.height = 'auto';
    line.style.height = line.scrollHeight + 'px';
  }

  line.addEventListener('keydown', function (event) {
    if (waiting) {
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

  // A click or a tap gives the console the keys, unless it selected text.
  screen.addEventListener('click', function () {
    var selection = window.getSelection();
    if (!line.hidden && (!selection || selection.isCollapsed))
      line.focus();
  });
  again.addEventListener('click', run);
  if (fromFile)
    load('worker.js', function () {
      load('program.js', run);
    });
  else
    run();
})();
