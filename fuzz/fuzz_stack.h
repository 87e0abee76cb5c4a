// Runs a fuzz step on a thread with a large stack, as the C ABI entry runs an
// expansion: the parser's depth guard, not the stack, must be what stops deep
// input, and sanitizer frames are several times larger than release ones.
// One worker thread is started once and handed every input: starting a
// thread per input would cost more than most inputs take.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace wembic::fuzz {

inline constexpr std::size_t kFuzzStackBytes = std::size_t{1} << 30;

class LargeStackWorker {
 public:
  LargeStackWorker() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kFuzzStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &LargeStackWorker::main, this) != 0) {
      std::fprintf(stderr, "fuzz: cannot start a large-stack thread\n");
      std::abort();
    }
    pthread_detach(thread);
    pthread_attr_destroy(&attr);
  }

  void run(const std::function<void()>& body) {
    std::unique_lock<std::mutex> lock(mu_);
    job_ = &body;
    cv_.notify_all();
    cv_.wait(lock, [&] { return job_ == nullptr; });
  }

 private:
  static void* main(void* self) {
    auto* w = static_cast<LargeStackWorker*>(self);
    std::unique_lock<std::mutex> lock(w->mu_);
    for (;;) {
      w->cv_.wait(lock, [&] { return w->job_ != nullptr; });
      (*w->job_)();
      w->job_ = nullptr;
      w->cv_.notify_all();
    }
    return nullptr;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
};

// Small inputs cannot nest deeply enough to need the large stack and run
// directly.
inline void run(std::size_t input_size, const std::function<void()>& body) {
  if (input_size <= 512) {
    body();
    return;
  }
  // Never destroyed: the worker waits on the condition variable for good,
  // and destroying one that is waited on blocks exit.
  static LargeStackWorker* const worker = new LargeStackWorker;
  worker->run(body);
}

}  // namespace wembic::fuzz
