// The filter graph manager (CLSID_FilterGraph).
//
// Holds the filters an application adds (one reference each, names unique),
// connects their pins, moves every filter through stopped → paused →
// running and back, and gathers the filters' events for the application.
//
// - State changes go to every filter, downstream filters before the filters
//   that feed them. A filter that fails a transition fails the call, and the
//   graph stops every filter again.
// - The reference clock is the system clock unless the application chose
//   another (IMediaFilter::SetSyncSource, NULL for none); every filter gets
//   it when the graph leaves the stopped state. Run passes the start time
//   "clock now + 10 ms", less the stream time already played when resuming
//   from pause.
// - The graph is the filters' IMediaEventSink. EC_COMPLETE is handled by
//   default: the application gets one EC_COMPLETE once every renderer of
//   the run has reported its own. A renderer is a filter with a connected
//   input pin that either says so (AM_FILTER_MISC_FLAGS_IS_RENDERER) or has
//   no connected output pin. Other events pass through as they come.
// - Connect hands the output pin the negotiation (its types offered to the
//   input pin and the input pin's to it); no intermediate filters are
//   inserted. Render connects the pin to a new null renderer.
// - Filters are removed only while the graph is stopped.
#pragma once

#include <control.h>
#include <streams.h>

#include <mutex>
#include <string>
#include <vector>

#include "event_queue.h"
#include "runtime_support.h"

namespace vireo::dshow::runtime {

class FilterGraph : public CUnknown,
                    public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEventEx,
                    public IMediaEventSink,
                    public IMediaFilter {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  FilterGraph(LPUNKNOWN outer, HRESULT* phr);
  ~FilterGraph() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Reconnect(IPin* ppin) override;
  STDMETHODIMP Disconnect(IPin* ppin) override;
  STDMETHODIMP SetDefaultSyncSource() override;

  // IGraphBuilder
  STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
  STDMETHODIMP Render(IPin* ppinOut) override;
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                               IBaseFilter** ppFilter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;

  // IDispatch (of IMediaControl and IMediaEvent): not offered.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) override;

  // IMediaControl (Stop and Pause also serve IMediaFilter)
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
  STDMETHODIMP RenderFile(BSTR strFilename) override;
  STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP StopWhenReady() override;

  // IMediaEvent / IMediaEventEx
  STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
  STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                        LONG msTimeout) override;
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
  STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

  // IMediaEventSink: from any thread, including the filters' streaming
  // threads while the graph changes state.
  STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // IMediaFilter / IPersist
  STDMETHODIMP GetClassID(CLSID* pClassID) override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

 private:
  struct Member {
    ComPtr<IBaseFilter> filter;
    ComPtr<IUnknown> identity;
    std::wstring name;
  };

  // All with stateLock_ held.
  Member* FindMemberLocked(IUnknown* object);
  bool PinInGraphLocked(IPin* pin);
  HRESULT CheckPinPairLocked(IPin* out, IPin* in);
  HRESULT MakeUniqueNameLocked(LPCWSTR requested, std::wstring* name);
  std::vector<IBaseFilter*> DownstreamFirstLocked();
  void PrepareRunLocked();
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME start, bool startGiven);
  HRESULT StopLocked();
  IReferenceClock* ClockLocked();
  HRESULT AggregateState(DWORD timeoutMs, FILTER_STATE* state);

  std::recursive_mutex stateLock_;
  std::vector<Member> filters_;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
  bool clockChosen_ = false;   // the application set the sync source (maybe none)
  REFERENCE_TIME start_ = 0;   // start time of the current run
  REFERENCE_TIME played_ = 0;  // stream time played before the last pause

  EventQueue events_;
  std::mutex completionLock_;
  bool defaultCompletion_ = true;
  size_t renderers_ = 0;
  std::vector<LONG_PTR> completed_;  // renderers that reported EC_COMPLETE this run
  size_t anonymousCompletions_ = 0;  // EC_COMPLETE without a filter
  HRESULT completionResult_ = S_OK;
  bool completionSent_ = false;
};

}  // namespace vireo::dshow::runtime
