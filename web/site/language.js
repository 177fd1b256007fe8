// The page's language and its own texts, for the wizard's page (view.js) and the desktop
// programs' page (desktop.js): ?lang=, else the browser's first language the program has; the
// texts from the catalogues (notices.js, compiled from po/). German texts are the source.
'use strict';

const LANGUAGES = ['de', 'en', 'nl', 'fr', 'es', 'pt', 'it'];

function chooseLanguage() {
  const asked = new URLSearchParams(location.search).get('lang');
  if (asked && LANGUAGES.includes(asked)) return asked;
  for (const l of navigator.languages || [navigator.language || '']) {
    const code = l.slice(0, 2).toLowerCase();
    if (LANGUAGES.includes(code)) return code;
  }
  return 'en';
}
const language = chooseLanguage();
document.documentElement.lang = language;

// Marks a German text of the page for the catalogues' template (po/PL_Update.pot).
const N_ = (german) => german;

// A German text of the page in the page's language; the German text where there is none.
function translated(german) {
  const catalogue = (typeof PLU_CATALOGUES !== 'undefined' && PLU_CATALOGUES[language]) || {};
  return catalogue[german] || german;
}
