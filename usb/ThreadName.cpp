/*
 * Labels the calling thread through pthreads; a refused name goes unreported.
 */
#include "usb/ThreadName.h"

#include <pthread.h>

namespace plu {

void NameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

} // namespace plu
