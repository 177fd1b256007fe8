// The desktop programs' page in the page's language (language.js). The German page stands as
// it is; a text with %s gets the names of the packages and programs as code.
'use strict';

const DESKTOP_TEXTS = {
  heading: [N_('PL_Update für den PC')],
  lead: [N_('Ohne WebHID im Browser aktualisiert eines der Programme für den PC die pocketLOK:')],
  linux: [N_('Linux: das Debian-Paket %s (Programm %s, mit der udev-Regel für die railHUBneo).'), 'pl-update', 'PL_Update'],
  windows: [N_('Windows: das MSI-Paket oder das ZIP-Archiv mit %s.'), 'PL_Update.exe'],
  source: [N_('Beide entstehen aus demselben Quellcode wie diese Seite (README, Abschnitte „Building“ und „Windows“).')],
  back: [N_('Zurück')],
};

function fill(element, text, names) {
  const parts = text.split('%s');
  element.replaceChildren(parts[0]);
  parts.slice(1).forEach((part, i) => {
    const code = document.createElement('code');
    code.textContent = names[i] || '';
    element.append(code, part);
  });
}

for (const [id, [german, ...names]] of Object.entries(DESKTOP_TEXTS)) {
  const element = document.getElementById(id);
  if (element) fill(element, translated(german), names);
}
document.title = translated(DESKTOP_TEXTS.heading[0]);
document.getElementById('back').href = 'index.html' + location.search;
