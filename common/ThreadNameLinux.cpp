#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/ThreadName.h"

namespace plu {

void NameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// Two nice steps above the process's other threads.
void RaiseThisThreadPriority() {
  const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, nice - 2);
}

} // namespace plu
