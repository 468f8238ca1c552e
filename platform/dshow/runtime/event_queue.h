// The filter graph's queue of events for the application (IMediaEvent): what
// the filters report through the graph's event sink, in order of arrival,
// with a Win32 manual-reset event that is signalled while events wait.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vireo::dshow::runtime {

struct GraphEvent {
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
};

class EventQueue {
 public:
  EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  ~EventQueue();

  // The event handle the application may wait on (owned by the queue).
  HANDLE Handle() const { return handle_; }

  void Post(const GraphEvent& event);
  // The oldest event, waiting up to `timeoutMs` (INFINITE: without limit)
  // for one to arrive. False when none came.
  bool Get(DWORD timeoutMs, GraphEvent* event);
  // Takes events until one whose code ends a run (EC_COMPLETE,
  // EC_ERRORABORT, EC_USERABORT) arrives, discarding the others. False when
  // none came within `timeoutMs`; the events taken so far stay discarded.
  bool WaitForCompletion(DWORD timeoutMs, GraphEvent* event);
  void Clear();
  // With notification off (AM_MEDIAEVENT_NONOTIFY) the queue drops what it
  // holds and takes no events until it is turned on again.
  void SetNotify(bool on);
  bool Notify() const;

 private:
  template <class Predicate>
  bool Take(DWORD timeoutMs, Predicate accept, GraphEvent* event);
  void UpdateHandleLocked();

  HANDLE handle_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<GraphEvent> events_;
  bool notify_ = true;
};

}  // namespace vireo::dshow::runtime
