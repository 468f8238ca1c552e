// Synchronisation helpers of the base classes: critical sections with scoped
// locking, events, and the worker thread with its request/reply protocol.
#pragma once

#include <windows.h>

class CCritSec {
 public:
  CCritSec();
  ~CCritSec();
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock();
  void Unlock();

 private:
  CRITICAL_SECTION m_CritSec;
};

// Holds a critical section for the lifetime of the object.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 protected:
  CCritSec* m_pLock;
};

// A Win32 event; auto-reset unless fManualReset. *phr receives
// E_OUTOFMEMORY when the event cannot be created.
class CAMEvent {
 public:
  explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = NULL);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return m_hEvent; }
  void Set() { SetEvent(m_hEvent); }
  void Reset() { ResetEvent(m_hEvent); }
  // TRUE when the event was signalled within dwTimeout milliseconds.
  BOOL Wait(DWORD dwTimeout = INFINITE) {
    return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
  }
  BOOL Check() { return Wait(0); }

 protected:
  HANDLE m_hEvent;
};

// A worker thread that takes requests from other threads.
//
// CallWorker(n) posts request n and blocks until the worker answers it with
// Reply; callers are served one at a time. The request event is manual-reset:
// CallWorker sets it and Reply resets it, so CheckRequest (which does not
// consume the request) and a wait on GetRequestHandle() see a pending request
// until it has been answered. The worker runs ThreadProc, with COM
// initialised for the thread.
class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = NULL);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread; FALSE when it already exists or cannot be started.
  BOOL Create();
  // Posts a request and waits for the reply; E_FAIL when there is no thread.
  DWORD CallWorker(DWORD dwParam);
  // Waits for the thread to end and releases it.
  void Close();
  BOOL ThreadExists() const;

  // Worker side.
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* pParam);
  void Reply(DWORD dw);
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  CCritSec m_AccessLock;  // serialises CallWorker and Create
  CCritSec m_WorkerLock;  // for the worker's own use

 protected:
  virtual DWORD ThreadProc() = 0;

  HANDLE m_hThread;

 private:
  static DWORD WINAPI InitialThreadProc(LPVOID pv);

  CAMEvent m_EventSend;
  CAMEvent m_EventComplete;
  DWORD m_dwParam;
  DWORD m_dwReturnVal;
};
