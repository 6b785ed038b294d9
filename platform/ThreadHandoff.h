#pragma once

// Handing work from one thread to the thread an object lives on.
//
// It does what a queued call to a lambda with `context` does, through a queue
// of our own behind a std::mutex: what the sending thread wrote before the
// hand-over is then ordered before what the task reads, in a way that
// ThreadSanitizer sees too. (Qt's own queue is locked inside QtCore, which
// Debian does not build for ThreadSanitizer, so every queued lambda's
// captures would look raced.)

#include <QObject>

#include <functional>

namespace platform {

// Runs `task` on `context`'s thread, after the events already queued there;
// dropped, unrun, when `context` is gone by then. From any thread.
void postTo(QObject* context, std::function<void()> task);

// The same, waiting until it has run. False when `context` went away first.
// Not from `context`'s own thread (it would wait for itself).
bool runOn(QObject* context, std::function<void()> task);

}  // namespace platform
