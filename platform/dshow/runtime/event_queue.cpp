/*
 * Keeps graph events in a deque guarded by one mutex, with a condition variable for waiting
 * readers and a manual-reset Win32 event for applications. Post appends an event and wakes
 * readers, and Take pops events from the front. After every change, UpdateHandleLocked sets the
 * handle exactly when notification is on and events are queued.
 */
#include "event_queue.h"

#include <evcode.h>
#include <windows.h>

#include <chrono>
#include <mutex>

namespace vireo::dshow::runtime {

EventQueue::EventQueue() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

EventQueue::~EventQueue() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

void EventQueue::Post(const GraphEvent& event) {
  {
    std::lock_guard lock(mutex_);
    // With notification off, posted events are dropped.
    if (!notify_) return;
    events_.push_back(event);
    UpdateHandleLocked();
  }
  // Waiters are woken after the lock is released.
  arrived_.notify_all();
}

template <class Predicate>
bool EventQueue::Take(DWORD timeoutMs, Predicate accept, GraphEvent* event) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == INFINITE;
  // Unused when timeoutMs is INFINITE. With 0 the deadline is now, so only events already queued
  // can be taken.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!events_.empty()) {
      GraphEvent next = events_.front();
      events_.pop_front();
      // Events the predicate rejects are popped and lost.
      if (accept(next)) {
        *event = next;
        UpdateHandleLocked();
        return true;
      }
    }
    UpdateHandleLocked();
    if (forever) {
      arrived_.wait(lock);
    } else if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && events_.empty()) {
      return false;
    }
  }
}

bool EventQueue::Get(DWORD timeoutMs, GraphEvent* event) {
  return Take(
      timeoutMs, [](const GraphEvent&) { return true; }, event);
}

bool EventQueue::WaitForCompletion(DWORD timeoutMs, GraphEvent* event) {
  return Take(
      timeoutMs,
      [](const GraphEvent& e) {
        return e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT;
      },
      event);
}

void EventQueue::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  UpdateHandleLocked();
}

void EventQueue::SetNotify(bool on) {
  std::lock_guard lock(mutex_);
  notify_ = on;
  if (!on) events_.clear();
  UpdateHandleLocked();
}

bool EventQueue::Notify() const {
  std::lock_guard lock(mutex_);
  return notify_;
}

void EventQueue::UpdateHandleLocked() {
  // When CreateEventA failed, there is no handle to keep in step.
  if (handle_ == nullptr) return;
  if (notify_ && !events_.empty()) {
    SetEvent(handle_);
  } else {
    ResetEvent(handle_);
  }
}

}  // namespace vireo::dshow::runtime
