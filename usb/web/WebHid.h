#pragma once
// The browser's platform layer: HID devices the page was granted through WebHID.
//
// WebHID lives on the page's main thread, which must never wait; the transport's threads are
// workers. So the layer has two halves: the script half (WebHid.js, on the main thread) keeps
// the granted HIDDevice objects, opens and closes them, sends reports and hears input reports
// and connect/disconnect; this half keeps what the transport asks for (the devices present,
// their report lengths, the input queues, the outcome of opens and sends) and waits for the
// script half's answers on the worker that asked. The script half reports through the
// plu_webhid_* entry points below; this half asks the main thread without waiting for more than
// the hand-over itself (a send copies the report out of the module's memory at once).
//
// Interface paths read "webhid/<n>#vid_xxxx&pid_xxxx#": <n> numbers each HIDDevice object the
// page was given, so a station plugged in again is a new device with a new number.
#include <memory>

#include "usb/HidPlatform.h"

namespace plu {

std::unique_ptr<HidPlatform> MakeWebHidPlatform();

} // namespace plu

extern "C" {
// The script half's reports, all on the main thread. `id` numbers the device.
void plu_webhid_attached(int id, int vendorId, int productId, int inputLength, int outputLength,
                         const char* productName);
void plu_webhid_detached(int id);
// An open asked for with `request` ended: cause -1 when the device is open, else the cause
// (HidOpenCause as a number) and the browser's name of the error ("NotAllowedError").
void plu_webhid_opened(int request, int cause, const char* errorName);
// A send asked for with `request` ended; ok 0 when the browser refused it (`errorName`).
void plu_webhid_sent(int request, int ok, const char* errorName);
// One input report: the report ID first, then the report's bytes.
void plu_webhid_input(int id, const unsigned char* report, int length);
}
