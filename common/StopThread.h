#pragma once
// A thread that is asked to stop and joined when it goes (std::jthread with its std::stop_token).
// Where the standard library has them they are used as they are; libraries without them
// (libc++ 13, the WebAssembly build's) get the small form below, which offers what the project
// uses: the stop request, the token's look at it, join.
#include <version>

#if defined(__cpp_lib_jthread)
#include <stop_token>
#include <thread>

namespace plu {
using std::jthread;
using std::stop_token;
} // namespace plu

#else
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace plu {

// Sees whether its thread was asked to stop.
class stop_token {
public:
  stop_token() = default;
  bool stop_requested() const noexcept { return state_ && state_->load(std::memory_order_acquire); }

private:
  friend class jthread;
  explicit stop_token(std::shared_ptr<std::atomic<bool> > state) : state_(std::move(state)) {}
  std::shared_ptr<std::atomic<bool> > state_;
};

// A thread that is asked to stop and joined when it is destroyed or assigned over.
class jthread {
public:
  jthread() noexcept = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, jthread> > > explicit jthread(F&& f)
      : stop_(std::make_shared<std::atomic<bool> >(false)) {
    stop_token token(stop_);
    if constexpr (std::is_invocable_v<F, stop_token>) {
      thread_ = std::thread(std::forward<F>(f), token);
    } else {
      thread_ = std::thread(std::forward<F>(f));
    }
  }
  jthread(jthread&& other) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (this != &other) {
      Finish();
      thread_ = std::move(other.thread_);
      stop_ = std::move(other.stop_);
    }
    return *this;
  }
  jthread(const jthread&) = delete;
  jthread& operator=(const jthread&) = delete;
  ~jthread() { Finish(); }

  bool request_stop() noexcept {
    if (!stop_) return false;
    return !stop_->exchange(true, std::memory_order_acq_rel);
  }
  bool joinable() const noexcept { return thread_.joinable(); }
  void join() { thread_.join(); }
  void detach() { thread_.detach(); }

private:
  void Finish() {
    if (thread_.joinable()) {
      request_stop();
      thread_.join();
    }
  }
  std::thread thread_;
  std::shared_ptr<std::atomic<bool> > stop_;
};

} // namespace plu
#endif
