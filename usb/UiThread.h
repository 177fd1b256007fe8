#pragma once
#include <functional>

namespace plu {

// The two services the transport needs of the program's user-interface thread.
// The wizard implements them with its toolkit; tests use TestUiLoop.
class UiThread {
public:
  virtual ~UiThread() = default;
  // Runs fn on the user-interface thread and returns once it has run.
  // Called on the user-interface thread itself, it runs fn at once.
  virtual void RunSynchronized(const std::function<void()>& fn) = 0;
  // Queues fn to run later on the user-interface thread (device notices).
  virtual void Post(std::function<void()> fn) = 0;
};

} // namespace plu
