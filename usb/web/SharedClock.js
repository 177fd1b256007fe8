// One steady clock for every thread of the module (linked with --js-library over the C
// library's own): the browser's high-resolution time since the epoch, which all of a page's
// workers read alike. The C library's clock in a worker starts from the main thread's reading
// sent with the thread's start message, so each worker lags the main thread by however long
// that message took: tens of milliseconds on a busy machine, different for every thread. The
// transport's threads compare each other's times (a report is due at a time its sender took,
// a wait ends at a deadline another thread set), and such a lag made every report wait it out.
// The fixed origin keeps the seconds within the 32 bits clock_gettime stores them in.
mergeInto(LibraryManager.library, {
  emscripten_get_now: function() {
    return performance.timeOrigin + performance.now() - 1577836800000; // 2020-01-01, UTC
  },
});
