// The program's standard streams and its key wait: in the page's worker,
// as the page's console hands them over, and under Node, as the process's
// own, byte for byte. Linked into the program by emscripten.
mergeInto(LibraryManager.library, {
  // Fills the buffers given in turn, the first of which may be empty, with
  // what has been typed, waiting for it where nothing has; under Node reads
  // the standard input as it comes. The program reads only descriptor 0.
  fd_read__deps: ['$Asyncify'],
  fd_read: function (fd, iov, iovcnt, pnum) {
    var room = 0;
    for (var i = 0; i < iovcnt; i++)
      room += HEAPU32[(iov + 8 * i + 4) >> 2];
    function fill(bytes) {
      var done = 0;
      for (var i = 0; i < iovcnt && done < bytes.length; i++) {
        var part = bytes.subarray(done, done + HEAPU32[(iov + 8 * i + 4) >> 2]);
        HEAPU8.set(part, HEAPU32[(iov + 8 * i) >> 2]);
        done += part.length;
      }
      HEAPU32[pnum >> 2] = done;
      return 0;
    }
    if (ENVIRONMENT_IS_NODE) {
      var bytes = Buffer.alloc(room), got = 0;
      try {
        got = require('fs').readSync(0, bytes, 0, room, null);
      } catch (e) {
        if (e.code !== 'EOF')
          return 29; // EIO: a stream that cannot be read ends the input
      }
      return fill(bytes.subarray(0, got));
    }
    return Asyncify.handleSleep(function (wakeUp) {
      Module.read(room, function (bytes) {
        wakeUp(fill(bytes));
      });
    });
  },

  // Hands the bytes over as they are, to be decoded as Windows-1250.
  fd_write: function (fd, iov, iovcnt, pnum) {
    var size = 0;
    for (var i = 0; i < iovcnt; i++)
      size += HEAPU32[(iov + 8 * i + 4) >> 2];
    var bytes = new Uint8Array(size), at = 0;
    for (var i = 0; i < iovcnt; i++) {
      var start = HEAPU32[(iov + 8 * i) >> 2];
      bytes.set(HEAPU8.subarray(start, start + HEAPU32[(iov + 8 * i + 4) >> 2]), at);
      at += HEAPU32[(iov + 8 * i + 4) >> 2];
    }
    if (ENVIRONMENT_IS_NODE) {
      try {
        require('fs').writeSync(fd, bytes);
      } catch (e) {
        return 29; // EIO: a closed or broken stream, which the program does not heed
      }
    } else {
      Module.write(bytes);
    }
    HEAPU32[pnum >> 2] = size;
    return 0;
  },

  // Under Node, whose standard input is a pipe or a file in the tests, no
  // one can press a key: the wait ends at once, as the terminal layer's does.
  console_wait_for_key__deps: ['$Asyncify'],
  console_wait_for_key: function () {
    if (ENVIRONMENT_IS_NODE)
      return;
    return Asyncify.handleSleep(function (wakeUp) {
      Module.waitForKey(wakeUp);
    });
  },
});
