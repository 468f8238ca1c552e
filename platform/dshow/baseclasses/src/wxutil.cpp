// Critical sections, events and the worker thread.
#include "wxutil.h"

#include <objbase.h>
#include <windows.h>

CCritSec::CCritSec() {
  InitializeCriticalSection(&m_CritSec);
}

CCritSec::~CCritSec() {
  DeleteCriticalSection(&m_CritSec);
}

void CCritSec::Lock() {
  EnterCriticalSection(&m_CritSec);
}

void CCritSec::Unlock() {
  LeaveCriticalSection(&m_CritSec);
}

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) {
  m_hEvent = CreateEventA(NULL, fManualReset, FALSE, NULL);
  // The first failure recorded in phr is kept. With two events built on the same phr, a later
  // failure does not overwrite an earlier code.
  if (m_hEvent == NULL && phr != NULL && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (m_hEvent != NULL) CloseHandle(m_hEvent);
}

// The request event is manual-reset so that a pending request stays visible
// (CheckRequest, waits on GetRequestHandle) until Reply.
CAMThread::CAMThread(HRESULT* phr)
    : m_hThread(NULL),
      m_EventSend(TRUE, phr),
      m_EventComplete(FALSE, phr),
      m_dwParam(0),
      m_dwReturnVal(0) {}

CAMThread::~CAMThread() {
  Close();
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
  // Each worker joins the multithreaded apartment. CoUninitialize is paired only with a successful
  // CoInitializeEx, which includes S_FALSE.
  HRESULT hrCoInit = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  CAMThread* thread = static_cast<CAMThread*>(pv);
  DWORD result = thread->ThreadProc();
  if (SUCCEEDED(hrCoInit)) CoUninitialize();
  return result;
}

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  // Only one thread per object: a second Create while the handle is held fails without starting
  // another.
  if (ThreadExists()) return FALSE;
  DWORD threadId = 0;
  HANDLE thread = CreateThread(NULL, 0, &CAMThread::InitialThreadProc, this, 0, &threadId);
  if (thread == NULL) return FALSE;
  __atomic_store_n(&m_hThread, thread, __ATOMIC_RELEASE);
  return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
  // The access lock lets one caller at a time post a request and wait for its answer, so m_dwParam
  // and m_dwReturnVal belong to that one exchange.
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = dwParam;
  m_EventSend.Set();
  m_EventComplete.Wait();
  return m_dwReturnVal;
}

void CAMThread::Close() {
  // Exchanging the handle for NULL lets only one caller wait on it and close it. Close blocks
  // until ThreadProc has returned.
  HANDLE thread = __atomic_exchange_n(&m_hThread, static_cast<HANDLE>(NULL), __ATOMIC_ACQ_REL);
  if (thread != NULL) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

BOOL CAMThread::ThreadExists() const {
  return __atomic_load_n(&m_hThread, __ATOMIC_ACQUIRE) != NULL;
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait();
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
  // Looks without consuming: the request event stays set until Reply, so a later GetRequest
  // returns the same command.
  if (!m_EventSend.Check()) return FALSE;
  if (pParam != NULL) *pParam = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD dw) {
  m_dwReturnVal = dw;
  // Reset before answering: the caller may post its next request as soon as
  // it wakes.
  m_EventSend.Reset();
  m_EventComplete.Set();
}
