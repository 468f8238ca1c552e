// Push source filters: CSource holds the output pins, CSourceStream is an
// output pin with its own streaming thread.
#pragma once

#include <strmif.h>
#include <windows.h>

#include "amfilter.h"
#include "wxutil.h"

class CSourceStream;

// A source filter whose pins add themselves on construction (AddPin) and
// remove themselves on destruction (RemovePin). The destructor deletes any
// pins still present.
class CSource : public CBaseFilter {
 public:
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // The filter's state lock.
  CCritSec* pStateLock() { return &m_cStateLock; }

  HRESULT AddPin(CSourceStream* pStream);
  HRESULT RemovePin(CSourceStream* pStream);

  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  // Index of the pin, or -1.
  int FindPinNumber(IPin* iPin);

 protected:
  int m_iPins;
  CSourceStream** m_paStreams;
  CCritSec m_cStateLock;
};

// An output pin with a streaming thread.
//
// Active (the filter pausing from stopped, pin connected): commits the
// allocator, starts the thread and sends CMD_INIT; the thread runs
// OnThreadCreate, and a failure there (after OnThreadDestroy) fails
// Active — the thread is then joined and the allocator decommitted, so a
// later Pause starts afresh. Then CMD_PAUSE: the thread answers and runs
// DoBufferProcessingLoop, which delivers samples until a command arrives.
// Inactive: decommits the allocator (a GetDeliveryBuffer waiting in the loop
// fails), sends CMD_STOP and CMD_EXIT, and joins the thread, which runs
// OnThreadDestroy on the way out.
class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
  ~CSourceStream() override;

 protected:
  CSource* m_pFilter;

  // Fills a sample: S_OK delivers it, S_FALSE ends the stream (default loop),
  // an error ends it with EC_ERRORABORT.
  virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;
  // On the streaming thread.
  virtual HRESULT OnThreadCreate() { return NOERROR; }
  virtual HRESULT OnThreadDestroy() { return NOERROR; }
  virtual HRESULT OnThreadStartPlay() { return NOERROR; }

 public:
  HRESULT Active() override;
  HRESULT Inactive() override;

  // DWORD-based, so that any request a caller sends is a valid value (and is
  // answered E_UNEXPECTED when it is none of these).
  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

  using CBaseOutputPin::Run;

 protected:
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* pCom) {
    DWORD request = 0;
    BOOL pending = CAMThread::CheckRequest(&request);
    if (pending && pCom != NULL) *pCom = static_cast<Command>(request);
    return pending;
  }

  // CMD_INIT first (anything else is answered E_UNEXPECTED); then CMD_RUN and
  // CMD_PAUSE are answered S_OK and run DoBufferProcessingLoop, CMD_STOP is
  // answered S_OK, CMD_EXIT is answered and ends the thread, others get
  // E_UNEXPECTED.
  DWORD ThreadProc() override;
  // OnThreadStartPlay, then until a command arrives: GetDeliveryBuffer
  // (failure: Sleep(1) and look again), FillBuffer, Deliver. S_FALSE from
  // FillBuffer ends the stream (end-of-stream), an error also reports
  // EC_ERRORABORT; a refused delivery ends the loop. A waiting CMD_RUN or
  // CMD_PAUSE is answered S_OK and the loop goes on; CMD_STOP ends the loop
  // (S_FALSE) unanswered, for ThreadProc to answer; others get E_UNEXPECTED.
  virtual HRESULT DoBufferProcessingLoop();

  // Single-type pins override GetMediaType(CMediaType*); position 0 is that
  // type.
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  virtual HRESULT GetMediaType(CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

 public:
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  // Quality messages are not handled: E_FAIL.
  STDMETHODIMP Notify(IBaseFilter* /*pSender*/, Quality /*q*/) override { return E_FAIL; }
};
