#include "platform/Ticker.h"

#include <stop_token>
#include <utility>

namespace platform {

Ticker::Ticker(std::chrono::milliseconds first, Tick tick)
    : thread_([this, first, tick = std::move(tick)](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (std::chrono::milliseconds wait = first;; wait = tick()) {
          // Nothing but the stop ends a wait early.
          wake_.wait_for(lock, stop, wait, [] { return false; });
          if (stop.stop_requested()) return;
        }
      }) {}

}  // namespace platform
