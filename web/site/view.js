// The page's view: draws what the wizard's core (the WebAssembly module) tells it and hands
// every click, key and choice back. The station protocol, the update run and the wizard's rules
// are the module's; this script holds none of them. It also does the browser's own part:
// WebHID's check and permission prompt, one tab per station (Web Locks), the screen kept awake
// during the update, the warning before the page is left while the handheld is written.
'use strict';

const params = new URLSearchParams(location.search);
const isVirtual = params.has('virtual');
const BUTTON = {Cancel: 0, ReStart: 1, Next: 2, Close: 3};
const PAGE = {Introduction: 0, Connection: 1, Update: 2, Success: 3, Fail: 4};
// The page's own parameters; every other one goes to the program.
const PAGE_PARAMETERS = ['lang', 'post-transcript'];
const STATION_FILTER = {vendorId: 0x16D0, productId: 0x04D3};
const DESKTOP_EDITIONS = `desktop.html?lang=${language}`;

// The browser's own notices, in the page's language (language.js); the wizard's texts come
// from the module's catalogues.
const NOTICES = {
  noWebHid: N_('Dieser Browser kann keine USB-HID-Geräte ansprechen (WebHID). Verwenden Sie Chrome, Edge oder Opera auf Windows, macOS, Linux oder ChromeOS, oder eines der Programme für den PC:'),
  desktop: N_('Die Programme für Linux und Windows'),
  notIsolated: N_('Die Seite muss mit den Kopfzeilen "Cross-Origin-Opener-Policy: same-origin" und "Cross-Origin-Embedder-Policy: require-corp" ausgeliefert werden (siehe README, "Im Browser").'),
  inUse: N_('Die railHUBneo wird bereits in einem anderen Tab dieses Browsers verwendet. Schließen Sie den anderen Tab und laden Sie diese Seite neu.'),
  transcript: N_('Protokoll speichern'),
  leave: N_('Im Moment läuft die Aktualisierung!'),
};
const notice = Object.fromEntries(Object.entries(NOTICES).map(([name, german]) => [name, translated(german)]));

const $ = (id) => document.getElementById(id);
const view = {design: null, state: null, buttons: [], pages: [], controls: {}, wakeLock: null, updating: false};

function say(text, urgent) {
  const region = urgent ? $('alert') : $('live');
  region.textContent = '';
  setTimeout(() => { region.textContent = text; }, 50);
}

function showNotice(text, link) {
  console.warn(text);
  const box = $('notice');
  box.hidden = false;
  box.textContent = text;
  if (link) {
    const a = document.createElement('a');
    a.href = link.href;
    a.textContent = link.text;
    box.append(' ', a);
  }
  say(text, true);
}

// A caption with its "&" accelerator: the text, and the key as the access key.
function caption(text) {
  const at = text.indexOf('&');
  return {text: text.replace('&', ''), key: at >= 0 ? text[at + 1].toLowerCase() : ''};
}

function place(el, c) {
  el.style.left = c.x + 'px';
  el.style.top = c.y + 'px';
  if (c.w) el.style.width = c.w + 'px';
  if (c.h) el.style.height = c.h + 'px';
}

function buildControl(c, page, index) {
  let el;
  const id = c.name || `p${c.page}c${index}`;
  if (c.type === 'checkbox') {
    el = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = id;
    box.addEventListener('change', () => Module._plu_page_options(
      view.controls.CheckBoxUpdateSameVersion.checked ? 1 : 0, view.controls.CheckBoxFirmwareOnly.checked ? 1 : 0));
    el.append(box, c.text);
    view.controls[c.name] = box;
  } else if (c.type === 'combobox') {
    el = document.createElement('select');
    el.id = id;
    for (const set of view.design.languageSets) el.add(new Option(set.entry, set.name));
    el.addEventListener('change', () => {
      const name = Module.pluNewString(el.value);
      Module._plu_page_language_set(name);
      Module._free(name);
    });
    el.setAttribute('aria-labelledby', 'LabelLanguageSet');
    view.controls[c.name] = el;
  } else if (c.type === 'progressbar') {
    el = document.createElement('div');
    el.setAttribute('role', 'progressbar');
    el.setAttribute('aria-valuemin', '0');
    el.setAttribute('aria-valuemax', '100');
    el.setAttribute('aria-valuenow', '0');
    el.setAttribute('aria-labelledby', 'LabelUpdate');
    el.append(document.createElement('div'));
    view.controls[c.name] = el;
  } else {
    el = document.createElement('p');
    el.textContent = c.text;
    if (c.name) view.controls[c.name] = el;
  }
  el.id = el.id || id;
  el.classList.add('control', c.type, c.colour);
  place(el, c);
  el.hidden = c.hidden;
  page.append(el);
}

function buildButtons(design) {
  const xs = [8, 144, 280, 280];
  design.buttons.forEach((b, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = b.name;
    button.style.left = xs[i] + 'px';
    const glyph = document.createElement('img');
    glyph.alt = '';
    glyph.src = `pictures/glyph_${b.glyph}.png`;
    const text = document.createElement('span');
    const c = caption(b.caption);
    text.textContent = c.text;
    if (c.key) button.accessKey = c.key;
    if (b.right) button.append(text, glyph); else button.append(glyph, text);
    button.addEventListener('click', () => press(i));
    $('buttons').append(button);
    view.buttons.push({button, glyph, text, art: b.glyph, glyphShown: glyph.getAttribute('src')});
  });
}

// The module built its design: the pages with their controls, the buttons.
function build(design) {
  view.design = design;
  document.title = design.title;
  design.pages.forEach((p) => {
    const page = document.createElement('section');
    page.className = 'page';
    page.id = p.name;
    page.setAttribute('aria-label', p.caption);
    page.hidden = true;
    const picture = document.createElement('img');
    picture.className = 'control picture';
    picture.src = `pictures/${p.picture}`;
    picture.alt = '';
    place(picture, {x: 8, y: 8, w: 120, h: 90});
    page.append(picture);
    $('pages').append(page);
    view.pages.push(page);
  });
  design.controls.forEach((c, i) => buildControl(c, view.pages[c.page], i));
  buildButtons(design);
  $('extras').hidden = false;
  $('save-transcript').textContent = notice.transcript;
}

// The page is told its whole state hundreds of times while the handheld is written, mostly
// for a new progress value. Writing a value a control already has is not free (a picture's
// source starts a new load, a text gets a new node and the page is laid out again): that cost
// the machine more than the writing of the handheld itself. So values are written only when
// they change.
function put(el, key, value) {
  if (el[key] !== value) el[key] = value;
}

function setText(name, text) {
  const el = view.controls[name];
  if (el) put(el, 'textContent', text);
  return el;
}

function showButtons(state) {
  state.buttons.forEach((b, i) => {
    const v = view.buttons[i];
    put(v.button, 'hidden', !b.visible);
    put(v.button, 'disabled', !b.enabled);
    v.button.classList.toggle('default', b.default);
    const glyph = `pictures/glyph_${v.art}${b.enabled ? '' : '_disabled'}.png`;
    if (v.glyphShown !== glyph) {
      v.glyphShown = glyph;
      v.glyph.src = glyph;
    }
    if (i === BUTTON.Next) {
      const c = caption(state.next);
      put(v.text, 'textContent', c.text);
      put(v.button, 'accessKey', c.key);
    }
  });
}

function showLabels(state) {
  if (state.status) setText('LabelUpdateInfo', state.status);
  const fail = setText('LabelFail', state.failure);
  const cause = setText('LabelFailCause', state.cause);
  if (cause) put(cause, 'hidden', !state.cause);
  setText('LabelFailAdvice', state.failAdvice);
  setText('LabelFailInfo', state.failInfo);
  const languages = setText('LabelSuccessLanguages', state.successLanguages);
  if (languages) put(languages, 'hidden', !state.successLanguages);
  const standIn = setText('LabelStandIn', state.standIn);
  if (standIn) put(standIn, 'hidden', !state.standIn);
  for (const name of ['LabelUpdate', 'ProgressBarUpdate']) {
    if (view.controls[name]) put(view.controls[name], 'hidden', !state.progressVisible);
  }
  const bar = view.controls.ProgressBarUpdate;
  if (bar && bar.getAttribute('aria-valuenow') !== String(state.progress)) {
    bar.setAttribute('aria-valuenow', String(state.progress));
    bar.firstChild.style.width = state.progress + '%';
  }
  if (view.controls.CheckBoxUpdateSameVersion) put(view.controls.CheckBoxUpdateSameVersion, 'checked', state.sameVersion);
  if (view.controls.CheckBoxFirmwareOnly) put(view.controls.CheckBoxFirmwareOnly, 'checked', state.firmwareOnly);
  if (view.controls.ComboBoxLanguageSet && state.languageSet) put(view.controls.ComboBoxLanguageSet, 'value', state.languageSet);
  return fail;
}

// What the wizard shows now.
function update(state) {
  const before = view.state;
  view.state = state;
  view.pages.forEach((p, i) => put(p, 'hidden', i !== state.page));
  put($('header-label'), 'textContent', state.caption);
  showButtons(state);
  showLabels(state);
  if (state.focus >= 0) view.buttons[state.focus].button.focus();
  setUpdating(state.page === PAGE.Update);
  if (state.pageChanged && (!before || before.page !== state.page || state.page === PAGE.Fail)) {
    if (state.page === PAGE.Fail) say(`${state.caption}: ${state.failure} ${state.cause}`, true);
    else say(state.caption, false);
  }
}

// While the handheld is written: the screen stays on, leaving the page asks first.
function setUpdating(on) {
  if (on === view.updating) return;
  view.updating = on;
  if (on && navigator.wakeLock) {
    navigator.wakeLock.request('screen').then((l) => { view.wakeLock = l; }, () => {});
  } else if (!on && view.wakeLock) {
    view.wakeLock.release().catch(() => {});
    view.wakeLock = null;
  }
}

window.addEventListener('beforeunload', (e) => {
  if (!view.updating) return undefined;
  e.preventDefault();
  e.returnValue = notice.leave;
  return notice.leave;
});

// "Weiter" on the connection page: the browser's permission first (a station granted before,
// else the browser's chooser), then the wizard's own connection checks.
async function press(button) {
  const state = view.state;
  if (!isVirtual && state && state.page === PAGE.Connection && button === BUTTON.Next && navigator.hid) {
    try {
      const granted = (await navigator.hid.getDevices()).some((d) =>
        d.vendorId === STATION_FILTER.vendorId && d.productId === STATION_FILTER.productId);
      if (!granted) await navigator.hid.requestDevice({filters: [STATION_FILTER]});
      await Module.pluWebHid.refresh();
    } catch (e) {
      // Refused or no chooser: the wizard's checks then find no station and say so.
    }
  }
  Module._plu_page_press(button);
}

// Enter belongs to the wizard while the focus is in its window (or nowhere); on the page's own
// controls (the transcript's button, the message box) it is theirs.
function inWizard(element) {
  return !element || element === document.body || $('window').contains(element);
}

function focusedButton() {
  return view.buttons.findIndex((v) => v.button === document.activeElement);
}

document.addEventListener('keydown', (e) => {
  if (!view.state || e.defaultPrevented) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    Module._plu_page_key(1, -1);
  } else if (e.key === 'Enter' && !(document.activeElement instanceof HTMLSelectElement) && inWizard(document.activeElement)) {
    e.preventDefault();
    const focused = focusedButton();
    // Enter on "Weiter" must pass through press() for the browser's permission.
    const target = focused >= 0 && !view.buttons[focused].button.disabled ? focused
      : view.state.buttons.findIndex((b) => b.default && b.visible && b.enabled);
    if (target === BUTTON.Next) press(BUTTON.Next); else Module._plu_page_key(0, focused);
  }
});

function closed() {
  setUpdating(false);
  $('window').setAttribute('aria-disabled', 'true');
  for (const v of view.buttons) v.button.disabled = true;
  // The tab stays: a script may close only a window it opened, and the wizard's last lines are
  // still on their way to the console.
}

function inform(message) {
  $('inform-title').textContent = message.title;
  $('inform-text').textContent = message.text;
  $('inform').showModal();
}

function transcriptReady(file) {
  const data = FS.readFile(file);
  if (params.has('post-transcript')) { // the benchmark's page hands it to the test server
    fetch('log', {method: 'POST', body: data});
    return;
  }
  const url = URL.createObjectURL(new Blob([data], {type: 'application/x-ndjson'}));
  const a = document.createElement('a');
  a.href = url;
  a.download = 'PL_Update-transcript.jsonl';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// The URL's parameters as the program's command line: "?virtual&handheld-version=0x0200"
// becomes "--virtual --handheld-version=0x0200"; "lang" chooses the window's language.
function programArguments() {
  const args = ['--language=' + language];
  for (const [name, value] of params) {
    if (PAGE_PARAMETERS.includes(name) || !/^[a-z][a-z0-9-]*$/.test(name)) continue;
    args.push(value === '' ? `--${name}` : `--${name}=${value}`);
  }
  return args;
}

var Module = {
  onAbort: (what) => console.error(`PL_Update: the module stopped: ${what}`),
  arguments: programArguments(),
  pluView: {build, update, closed, inform, transcriptReady},
  print: (text) => {
    console.log(text);
    if (params.has('post-transcript') && text.startsWith('PL_Update: page ')) Module._plu_page_transcript();
  },
  printErr: (text) => console.error(text),
  // The stations granted before are known to the module before its program starts.
  preRun: [() => {
    if (isVirtual || !navigator.hid) return;
    addRunDependency('plu-webhid');
    navigator.hid.getDevices().then((devices) => { view.granted = devices; }, () => {})
      .finally(() => removeRunDependency('plu-webhid'));
  }],
  onRuntimeInitialized() {
    if (isVirtual || !navigator.hid) return;
    Module.pluWebHid.start();
    for (const device of view.granted || []) Module.pluWebHid.attach(device);
  },
};

function loadModule() {
  const script = document.createElement('script');
  script.src = 'pl_update.js';
  document.body.append(script);
}

function start() {
  $('save-transcript').addEventListener('click', () => Module._plu_page_transcript());
  if (!window.crossOriginIsolated) {
    showNotice(notice.notIsolated);
    return;
  }
  if (!isVirtual && !('hid' in navigator)) {
    showNotice(notice.noWebHid, {href: DESKTOP_EDITIONS, text: notice.desktop});
    $('window').hidden = true;
    return;
  }
  if (isVirtual || !navigator.locks) {
    loadModule();
    return;
  }
  // One tab owns the stations: the lock is held for the page's life.
  navigator.locks.request('PL_Update station', {ifAvailable: true}, (lock) => {
    if (!lock) {
      showNotice(notice.inUse);
      $('window').hidden = true;
      return undefined;
    }
    loadModule();
    return new Promise(() => {});
  });
}

if ('serviceWorker' in navigator && !params.has('autopilot')) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
start();
