// The program's run, in a worker of the page's own, so that a long count
// never holds the page up: what is typed reaches the program's standard
// input, what it writes goes to the page as bytes, and the page's console
// says when a key ends the wait. The page hears when the program waits for
// what is typed, with how many of the lines handed over it has, to know
// when a count is at work.
'use strict';

function runProgram(scope, createProgram) {
  var typed = [], received = 0, reading = null, keyWait = null;

  // The WebAssembly is in the script, which emscripten's runtime would
  // first try to fetch from there: a strict policy forbids that, and
  // reports it, before the runtime decodes it itself. Without fetch it
  // decodes it at once.
  scope.fetch = undefined;

  // The oldest bytes typed and not yet read, as many as the read has room for.
  function handOver() {
    if (!reading || typed.length === 0)
      return;
    var bytes = typed[0].subarray(0, reading.room);
    typed[0] = typed[0].subarray(bytes.length);
    if (typed[0].length === 0)
      typed.shift();
    var give = reading.give;
    reading = null;
    give(bytes);
  }

  scope.onmessage = function (event) {
    if (event.data.typed) {
      typed.push(event.data.typed);
      received++;
      handOver();
    } else if (event.data.key && keyWait) {
      var wake = keyWait;
      keyWait = null;
      wake();
    }
  };

  // The worker calls main itself, and takes the exit status from what it
  // returns: emscripten's runtime is not told of a return that comes after
  // the program has slept.
  createProgram({
    noInitialRun: true,
    read: function (room, give) {
      reading = { room: room, give: give };
      if (typed.length === 0)
        scope.postMessage({ reads: received });
      handOver();
    },
    write: function (bytes) {
      scope.postMessage({ bytes: bytes }, [bytes.buffer]);
    },
    waitForKey: function (wake) {
      keyWait = wake;
      scope.postMessage({ waiting: true });
    },
  }).then(function (program) {
    return program.ccall('main', 'number', [], [], { async: true });
  }).then(function (status) {
    scope.postMessage({ exit: status });
  }, function (error) {
    scope.postMessage({ failed: String(error) });
  });
}

// Started as a worker from worker.js, with the program that the page chose;
// in the page, only defined.
if (typeof WorkerGlobalScope !== 'undefined' && typeof createProgram === 'undefined') {
  importScripts(location.hash === '#generic' ? 'program-generic.js' : 'program.js');
  runProgram(self, createProgram);
}
