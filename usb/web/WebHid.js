// The WebHID platform layer, main-thread half (see WebHid.h): the page's granted HIDDevice
// objects, their opening and closing, sends and input reports, connect and disconnect. It holds
// no protocol: reports go through as bytes.
// A copy of a text in the module's memory, for the module to free.
Module['pluNewString'] = (text) => {
  const bytes = new TextEncoder().encode(text);
  const pointer = _malloc(bytes.length + 1);
  HEAPU8.set(bytes, pointer);
  HEAPU8[pointer + bytes.length] = 0;
  return pointer;
};

Module['pluWebHid'] = {
  entries: new Map(), // number -> {device, chain, opened}
  numbers: new Map(), // HIDDevice -> number
  next: 1,

  // Listens for connect and disconnect; the page calls this once the module runs.
  start() {
    if (!('hid' in navigator)) return;
    navigator.hid.addEventListener('connect', (e) => this.attach(e.device));
    navigator.hid.addEventListener('disconnect', (e) => this.detach(e.device));
  },

  // Makes every device the page was granted known to the module.
  async refresh() {
    if (!('hid' in navigator)) return 0;
    const devices = await navigator.hid.getDevices();
    devices.forEach((d) => this.attach(d));
    return devices.length;
  },

  // The longest report of a kind in the device's collections, report ID byte included.
  reportLength(device, kind) {
    let longest = 0;
    const visit = (collections) => {
      for (const c of collections || []) {
        for (const report of c[kind] || []) {
          let bits = 0;
          for (const item of report.items || []) bits += item.reportSize * item.reportCount;
          longest = Math.max(longest, Math.ceil(bits / 8) + 1);
        }
        visit(c.children);
      }
    };
    visit(device.collections);
    return longest;
  },

  attach(device) {
    if (this.numbers.has(device)) return;
    const n = this.next++;
    this.numbers.set(device, n);
    this.entries.set(n, {device, chain: Promise.resolve()});
    device.addEventListener('inputreport', (e) => this.input(n, e));
    const name = Module['pluNewString'](device.productName || '');
    Module['_plu_webhid_attached'](n, device.vendorId, device.productId,
      this.reportLength(device, 'inputReports'), this.reportLength(device, 'outputReports'), name);
    _free(name);
  },

  detach(device) {
    const n = this.numbers.get(device);
    if (n === undefined) return;
    this.numbers.delete(device);
    this.entries.delete(n);
    Module['_plu_webhid_detached'](n);
  },

  // The cause of a refused open as the module counts them (HidOpenCause).
  cause(error) {
    switch (error && error.name) {
      case 'NotAllowedError': case 'SecurityError': return 0; // Permission
      case 'InvalidStateError': return 1;                      // Busy
      case 'NotFoundError': return 2;                          // Gone
      default: return 3;
    }
  },

  // Operations on one device run one after the other.
  queue(n, op) {
    const entry = this.entries.get(n);
    if (!entry) return false;
    entry.chain = entry.chain.then(() => op(entry.device)).catch(() => {});
    return true;
  },

  answer(fn, request, code, text) {
    const name = Module['pluNewString'](text || '');
    Module[fn](request, code, name);
    _free(name);
  },

  open(n, request) {
    const queued = this.queue(n, (device) => (device.opened ? Promise.resolve() : device.open()).then(
      () => this.answer('_plu_webhid_opened', request, -1, ''),
      (e) => this.answer('_plu_webhid_opened', request, this.cause(e), (e && e.name) || 'Error')));
    if (!queued) this.answer('_plu_webhid_opened', request, 2, 'NotFoundError');
  },

  close(n) {
    this.queue(n, (device) => (device.opened ? device.close() : Promise.resolve()));
  },

  // Copies the report out of the module's memory at once: the worker's buffer is its own again
  // when this returns. The report ID comes first, the browser wants it apart.
  send(n, request, pointer, length) {
    const id = HEAPU8[pointer];
    const data = HEAPU8.slice(pointer + 1, pointer + length);
    const entry = this.entries.get(n);
    if (!entry) {
      this.answer('_plu_webhid_sent', request, 0, 'NotFoundError');
      return;
    }
    entry.device.sendReport(id, data).then(
      () => this.answer('_plu_webhid_sent', request, 1, ''),
      (e) => this.answer('_plu_webhid_sent', request, 0, (e && e.name) || 'Error'));
  },

  input(n, event) {
    const bytes = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
    const pointer = _malloc(bytes.length + 1);
    HEAPU8[pointer] = event.reportId;
    HEAPU8.set(bytes, pointer + 1);
    Module['_plu_webhid_input'](n, pointer, bytes.length + 1);
    _free(pointer);
  },
};
