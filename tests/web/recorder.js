// Put into a page under test before its own scripts: records what a user (or a screen reader)
// sees change, with the wizard's page at that moment, in window.pluSeen:
//   live, alert: the live regions' texts; progress: the progress bar's aria-valuenow;
//   leave: whether leaving the page now would ask first (a beforeunload event dispatched);
//   wake: the screen wake lock's requests and releases.
(() => {
  const seen = {live: [], alert: [], progress: [], leave: [], wake: []};
  window.pluSeen = seen;
  const page = () => (typeof view !== 'undefined' && view.state ? view.state.page : -1);

  const wakeLock = navigator.wakeLock;
  if (wakeLock) {
    const request = wakeLock.request.bind(wakeLock);
    // Headless Chromium may refuse the lock; a stand-in sentinel then takes its place, so that
    // the page's release is seen all the same.
    wakeLock.request = (type) => {
      seen.wake.push(['request', type, page()]);
      return request(type).catch(() => ({released: false, release: () => Promise.resolve()})).then((sentinel) => {
        const release = sentinel.release.bind(sentinel);
        sentinel.release = () => {
          seen.wake.push(['release', type, page()]);
          return release();
        };
        return sentinel;
      });
    };
  }

  let lastLeave = null;
  const look = () => {
    const live = document.getElementById('live');
    const alert = document.getElementById('alert');
    for (const [name, region] of [['live', live], ['alert', alert]]) {
      const text = region ? region.textContent : '';
      const list = seen[name];
      if (text && (!list.length || list[list.length - 1][0] !== text)) list.push([text, page()]);
    }
    const bar = document.querySelector('[role=progressbar]');
    const now = bar && bar.getAttribute('aria-valuenow');
    if (now !== null && now !== undefined && (!seen.progress.length || seen.progress[seen.progress.length - 1][0] !== now)) {
      seen.progress.push([now, page()]);
    }
    const probe = new Event('beforeunload', {cancelable: true});
    window.dispatchEvent(probe);
    const key = `${probe.defaultPrevented}/${page()}`;
    if (key !== lastLeave) {
      lastLeave = key;
      seen.leave.push([probe.defaultPrevented, page()]);
    }
  };
  const observer = new MutationObserver(look);
  document.addEventListener('DOMContentLoaded', () => {
    observer.observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true,
                                     attributeFilter: ['aria-valuenow', 'hidden']});
  });
})();
