/*
 * Implements the graph manager as a COM object over a vector of Member records guarded by the
 * recursive stateLock_. Membership calls keep that vector in step with each filter's
 * JoinFilterGraph link. Connection calls first check that both pins belong to members and then let
 * the pins negotiate. State changes follow the order from DownstreamFirstLocked, and start_ and
 * played_ let a resumed run continue its stream time. Notify, called from the filters' threads,
 * uses completionLock_ to count EC_COMPLETE reports against the renderers counted by
 * PrepareRunLocked, and posts into events_, which GetEvent and WaitForCompletion drain.
 */
#include "filter_graph.h"

#include <control.h>
#include <evcode.h>
#include <streams.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "runtime_support.h"
#include "sink_filters.h"
#include "system_clock.h"

// Not in the platform's headers: the standard values.
#ifndef VFW_E_NOT_IN_GRAPH
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025Fu)
#endif
#ifndef AM_MEDIAEVENT_NONOTIFY
// The only nonzero value SetNotifyFlags accepts.
#define AM_MEDIAEVENT_NONOTIFY 0x01
#endif

namespace vireo::dshow::runtime {
namespace {

// Time between the Run call and the start time it gives the filters.
constexpr REFERENCE_TIME kStartDelay = 10 * 10000;

// Longest filter name, leaving room for the terminating NUL of FILTER_INFO.
constexpr size_t kMaxNameLength = MAX_FILTER_NAME - 1;

// Snapshot enumerator of the graph's filters.
class FilterEnum : public CUnknown, public IEnumFilters {
 public:
  // position_ lets Clone start its copy where the original stands; the enumerator holds its own
  // filter references.
  FilterEnum(std::vector<ComPtr<IBaseFilter>> filters, size_t position)
      : CUnknown(nullptr, nullptr), filters_(std::move(filters)), position_(position) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumFilters) return GetInterface(static_cast<IEnumFilters*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // Hands out up to cFilters filters from position_, each AddRef'd for the caller. Example: asking
  // for 3 with 2 left fills 2 and returns S_FALSE. pcFetched may be null only when one filter is
  // asked for.
  STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
    if (ppFilter == nullptr) return E_POINTER;
    if (cFilters > 1 && pcFetched == nullptr) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    ULONG fetched = 0;
    while (fetched < cFilters && position_ < filters_.size()) {
      ppFilter[fetched] = filters_[position_++].Get();
      ppFilter[fetched++]->AddRef();
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    return fetched == cFilters ? S_OK : S_FALSE;
  }

  // Comparing cFilters with the remaining count, rather than adding it to position_, avoids
  // overflow; skipping past the end parks the enumerator at the end.
  STDMETHODIMP Skip(ULONG cFilters) override {
    std::lock_guard lock(mutex_);
    if (cFilters > filters_.size() - position_) {
      position_ = filters_.size();
      return S_FALSE;
    }
    position_ += cFilters;
    return S_OK;
  }

  STDMETHODIMP Reset() override {
    std::lock_guard lock(mutex_);
    position_ = 0;
    return S_OK;
  }

  STDMETHODIMP Clone(IEnumFilters** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    // The copy shares the snapshot contents and the position, then moves on independently.
    auto* copy = new (std::nothrow) FilterEnum(filters_, position_);
    if (copy == nullptr) return E_OUTOFMEMORY;
    // CUnknown objects start with a reference count of zero, so this gives the caller its one
    // reference.
    copy->NonDelegatingAddRef();
    *ppEnum = copy;
    return S_OK;
  }

 private:
  std::mutex mutex_;
  const std::vector<ComPtr<IBaseFilter>> filters_;
  size_t position_;
};

// The filter that owns `pin`.
ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  // QueryPinInfo returns pFilter already AddRef'd, so the result is built with Adopt rather than
  // by copying the pointer.
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return {};
  return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}

// A failed EnumPins gives an empty list, and any Next result other than S_OK ends the loop.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> pinEnum;
  if (FAILED(filter->EnumPins(pinEnum.Put()))) return pins;
  ComPtr<IPin> pin;
  while (pinEnum->Next(1, pin.Put(), nullptr) == S_OK) pins.push_back(pin);
  return pins;
}

// A pin whose direction cannot be queried matches neither direction.
bool DirectionIs(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted;
}

// Null when the pin is unconnected or ConnectedTo fails; Reset drops anything written on failure.
ComPtr<IPin> PeerOf(IPin* pin) {
  ComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.Put()))) peer.Reset();
  return peer;
}

// Example: a filter with both a connected input and a connected output counts only if it reports
// AM_FILTER_MISC_FLAGS_IS_RENDERER; a filter with only connected outputs never counts.
bool IsRenderer(IBaseFilter* filter) {
  bool connectedInput = false;
  bool connectedOutput = false;
  for (const ComPtr<IPin>& pin : PinsOf(filter)) {
    if (!PeerOf(pin.Get())) continue;
    if (DirectionIs(pin.Get(), PINDIR_INPUT)) {
      connectedInput = true;
    } else {
      connectedOutput = true;
    }
  }
  if (!connectedInput) return false;
  if (!connectedOutput) return true;
  auto flags = QueryAs<IAMFilterMiscFlags>(filter, IID_IAMFilterMiscFlags);
  return flags && (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
}

// Breaks every connection of the filter's pins, on both sides.
void DisconnectAll(IBaseFilter* filter) {
  for (const ComPtr<IPin>& pin : PinsOf(filter)) {
    // Only pins that report a peer are touched. The peer is disconnected first, then the filter's
    // own pin.
    if (ComPtr<IPin> peer = PeerOf(pin.Get())) {
      peer->Disconnect();
      pin->Disconnect();
    }
  }
}

}  // namespace

// On allocation failure the result is null with E_OUTOFMEMORY. A graph whose event queue has no
// handle is still returned, with *phr set to E_OUTOFMEMORY by the constructor.
CUnknown* WINAPI FilterGraph::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* graph = new (std::nothrow) FilterGraph(outer, phr);
  if (graph == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
  return graph;
}

FilterGraph::FilterGraph(LPUNKNOWN outer, HRESULT* phr) : CUnknown(nullptr, outer, phr) {
  if (events_.Handle() == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

// Stops the filters and breaks every connection before any filter leaves. Each filter then loses
// its clock and graph link, and only after that are the graph's references released.
FilterGraph::~FilterGraph() {
  std::lock_guard lock(stateLock_);
  if (state_ != State_Stopped) StopLocked();
  for (Member& member : filters_) DisconnectAll(member.filter.Get());
  for (Member& member : filters_) {
    member.filter->SetSyncSource(nullptr);
    member.filter->JoinFilterGraph(nullptr, nullptr);
  }
  filters_.clear();
}

// IDispatch is reached through IMediaControl because IMediaControl and IMediaEvent both derive
// from it, which makes a direct cast ambiguous.
STDMETHODIMP FilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
  if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IDispatch) {
    return GetInterface(static_cast<IDispatch*>(static_cast<IMediaControl*>(this)), ppv);
  }
  if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ------------------------------------------------------------ membership

FilterGraph::Member* FilterGraph::FindMemberLocked(IUnknown* object) {
  // Matches Identity(object) against the identity stored by AddFilter, not the pointer passed in;
  // an object with no identity matches nothing.
  ComPtr<IUnknown> identity = Identity(object);
  if (!identity) return nullptr;
  for (Member& member : filters_) {
    if (member.identity.Get() == identity.Get()) return &member;
  }
  return nullptr;
}

// A pin belongs to the graph only when its owning filter can be found and is a member.
bool FilterGraph::PinInGraphLocked(IPin* pin) {
  ComPtr<IBaseFilter> owner = OwnerOf(pin);
  return owner && FindMemberLocked(owner.Get()) != nullptr;
}

// The request is first cut to kMaxNameLength and tried unchanged; only a taken or empty name goes
// on to the numbered candidates.
HRESULT FilterGraph::MakeUniqueNameLocked(LPCWSTR requested, std::wstring* name) {
  auto taken = [this](const std::wstring& candidate) {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const Member& member) { return member.name == candidate; });
  };
  std::wstring base = requested != nullptr ? std::wstring(requested) : std::wstring();
  if (base.size() > kMaxNameLength) base.resize(kMaxNameLength);
  if (!base.empty() && !taken(base)) {
    *name = base;
    return S_OK;
  }
  // A duplicate (or missing) name gets a number: "Name 0001", "0001" …
  for (int number = 1; number <= 9999; ++number) {
    // Eight characters hold the four digits and the terminating NUL.
    wchar_t suffix[8];
    std::swprintf(suffix, 8, L"%04d", number);
    std::wstring prefix = base.empty() ? std::wstring() : base + L" ";
    // Example: a base at full length becomes prefix size kMaxNameLength + 1. It is cut to
    // kMaxNameLength - 4, which drops the space and the base's last four characters so the digits
    // fit.
    if (prefix.size() + 4 > kMaxNameLength) prefix.resize(kMaxNameLength - 4);
    std::wstring candidate = prefix + suffix;
    if (!taken(candidate)) {
      *name = candidate;
      // A requested name that needed a number returns VFW_S_DUPLICATE_NAME, and AddFilter passes
      // that on as its success code.
      return base.empty() ? S_OK : VFW_S_DUPLICATE_NAME;
    }
  }
  return VFW_E_DUPLICATE_NAME;
}

// A filter that is already a member fails with E_FAIL. The filter joins before it is recorded, so
// a filter that refuses JoinFilterGraph never becomes a member.
STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (pFilter == nullptr) return E_POINTER;
  std::lock_guard lock(stateLock_);
  if (FindMemberLocked(pFilter) != nullptr) return E_FAIL;
  std::wstring name;
  HRESULT named = MakeUniqueNameLocked(pName, &name);
  if (FAILED(named)) return named;
  HRESULT hr = pFilter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name.c_str());
  if (FAILED(hr)) return hr;
  filters_.push_back(Member{ComPtr<IBaseFilter>(pFilter), Identity(pFilter), name});
  return named;
}

// Membership is checked before state, so an unknown filter gets VFW_E_NOT_FOUND even while the
// graph runs.
STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (pFilter == nullptr) return E_POINTER;
  std::lock_guard lock(stateLock_);
  Member* member = FindMemberLocked(pFilter);
  if (member == nullptr) return VFW_E_NOT_FOUND;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  // This local reference keeps the filter alive after its Member, which held the graph's
  // reference, is erased.
  ComPtr<IBaseFilter> filter = member->filter;
  // member points into filters_, so its distance from data() is the index to erase.
  filters_.erase(filters_.begin() + (member - filters_.data()));
  DisconnectAll(filter.Get());
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  return S_OK;
}

// The snapshot is copied under the lock and the enumerator is built outside it, so later graph
// changes do not reach the enumerator.
STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  std::vector<ComPtr<IBaseFilter>> snapshot;
  {
    std::lock_guard lock(stateLock_);
    for (const Member& member : filters_) snapshot.push_back(member.filter);
  }
  auto* enumerator = new (std::nothrow) FilterEnum(std::move(snapshot), 0);
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  enumerator->NonDelegatingAddRef();
  *ppEnum = enumerator;
  return S_OK;
}

// Exact, case-sensitive match against the stored unique names; the filter returned carries a new
// reference.
STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (pName == nullptr || ppFilter == nullptr) return E_POINTER;
  *ppFilter = nullptr;
  std::lock_guard lock(stateLock_);
  for (const Member& member : filters_) {
    if (member.name == pName) {
      *ppFilter = member.filter.Get();
      (*ppFilter)->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// ------------------------------------------------------------ connections

HRESULT FilterGraph::CheckPinPairLocked(IPin* out, IPin* in) {
  // Checks run in order: null pins, then membership, then direction. A reversed pin from another
  // graph therefore reports VFW_E_NOT_IN_GRAPH.
  if (out == nullptr || in == nullptr) return E_POINTER;
  if (!PinInGraphLocked(out) || !PinInGraphLocked(in)) return VFW_E_NOT_IN_GRAPH;
  if (!DirectionIs(out, PINDIR_OUTPUT) || !DirectionIs(in, PINDIR_INPUT)) {
    return VFW_E_INVALID_DIRECTION;
  }
  return S_OK;
}

// pmt goes to the output pin unchanged, and its result is returned as is.
STDMETHODIMP FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  std::lock_guard lock(stateLock_);
  HRESULT hr = CheckPinPairLocked(ppinOut, ppinIn);
  if (FAILED(hr)) return hr;
  return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
  std::lock_guard lock(stateLock_);
  HRESULT hr = CheckPinPairLocked(ppinOut, ppinIn);
  if (FAILED(hr)) return hr;
  hr = ppinOut->Connect(ppinIn, nullptr);
  if (SUCCEEDED(hr)) return hr;
  // Errors of state stay as they are; any other failure means no type both
  // pins accept.
  if (hr == VFW_E_ALREADY_CONNECTED || hr == VFW_E_NOT_STOPPED || hr == E_OUTOFMEMORY) return hr;
  return VFW_E_CANNOT_CONNECT;
}

// Works from either end: the pin's direction decides which side calls Connect. The current type is
// tried first, then open negotiation, and the type's format block is freed either way.
STDMETHODIMP FilterGraph::Reconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  std::lock_guard lock(stateLock_);
  if (!PinInGraphLocked(ppin)) return VFW_E_NOT_IN_GRAPH;
  ComPtr<IPin> peer = PeerOf(ppin);
  if (!peer) return VFW_E_NOT_CONNECTED;
  AM_MEDIA_TYPE type = {};
  HRESULT hr = ppin->ConnectionMediaType(&type);
  if (FAILED(hr)) return hr;
  bool isOutput = DirectionIs(ppin, PINDIR_OUTPUT);
  IPin* out = isOutput ? ppin : peer.Get();
  IPin* in = isOutput ? peer.Get() : ppin;
  // Each pin keeps its own record of the connection, so both sides are disconnected before
  // reconnecting.
  out->Disconnect();
  in->Disconnect();
  hr = out->Connect(in, &type);
  if (FAILED(hr)) hr = out->Connect(in, nullptr);
  FreeMediaType(type);
  return hr;
}

// Only the given pin is disconnected, with no membership check; its peer keeps its side of the
// connection.
STDMETHODIMP FilterGraph::Disconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  std::lock_guard lock(stateLock_);
  return ppin->Disconnect();
}

// stateLock_ is recursive, which lets AddFilter, Connect and RemoveFilter take it again here. Only
// the renderer's first pin is tried.
STDMETHODIMP FilterGraph::Render(IPin* ppinOut) {
  if (ppinOut == nullptr) return E_POINTER;
  std::lock_guard lock(stateLock_);
  if (!PinInGraphLocked(ppinOut)) return VFW_E_NOT_IN_GRAPH;
  if (!DirectionIs(ppinOut, PINDIR_OUTPUT)) return VFW_E_INVALID_DIRECTION;
  if (PeerOf(ppinOut)) return VFW_E_ALREADY_CONNECTED;
  ComPtr<IBaseFilter> renderer;
  HRESULT hr = vireo::dshow::CreateComObject(&NullRenderer::CreateInstance, nullptr,
                                             IID_IBaseFilter, renderer.PutVoid());
  if (FAILED(hr)) return hr;
  // A name clash gets a numbered name; that success code is not passed on.
  hr = AddFilter(renderer.Get(), L"Null Renderer");
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IPin>> pins = PinsOf(renderer.Get());
  hr = pins.empty() ? E_FAIL : Connect(ppinOut, pins.front().Get());
  // Any failure to connect removes the new renderer again and is reported as VFW_E_CANNOT_RENDER.
  if (FAILED(hr)) {
    RemoveFilter(renderer.Get());
    return VFW_E_CANNOT_RENDER;
  }
  return S_OK;
}

STDMETHODIMP FilterGraph::RenderFile(LPCWSTR, LPCWSTR) {
  return E_NOTIMPL;
}

// Clears the out pointer so callers of this unsupported call never read garbage.
STDMETHODIMP FilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) {
  if (ppFilter != nullptr) *ppFilter = nullptr;
  return E_NOTIMPL;
}

// Logging, Abort and ShouldOperationContinue are accepted as no-ops returning S_OK.
STDMETHODIMP FilterGraph::SetLogFile(DWORD_PTR) {
  return S_OK;
}

STDMETHODIMP FilterGraph::Abort() {
  return S_OK;
}

STDMETHODIMP FilterGraph::ShouldOperationContinue() {
  return S_OK;
}

// ------------------------------------------------------------ IDispatch

STDMETHODIMP FilterGraph::GetTypeInfoCount(UINT* pctinfo) {
  // Reporting zero type infos tells automation clients that no type information is offered,
  // matching the E_NOTIMPL of the other IDispatch methods.
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

STDMETHODIMP FilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  return E_NOTIMPL;
}

// ------------------------------------------------------------ state

std::vector<IBaseFilter*> FilterGraph::DownstreamFirstLocked() {
  // Depth-first along the connections from output pins; a filter is listed
  // after everything downstream of it.
  std::vector<IBaseFilter*> order;
  // visited is indexed like filters_ and is set before recursing, which also stops a cycle of
  // connections from looping.
  std::vector<bool> visited(filters_.size(), false);
  // A downstream filter that is not a member gives -1 and is not followed.
  auto indexOf = [this](IUnknown* object) -> int {
    Member* member = FindMemberLocked(object);
    return member == nullptr ? -1 : static_cast<int>(member - filters_.data());
  };
  // The lambda receives itself as self because a lambda cannot name itself. Example: for source →
  // decoder → renderer, visiting the source yields renderer, decoder, source.
  auto visit = [&](auto&& self, size_t index) -> void {
    visited[index] = true;
    for (const ComPtr<IPin>& pin : PinsOf(filters_[index].filter.Get())) {
      if (!DirectionIs(pin.Get(), PINDIR_OUTPUT)) continue;
      ComPtr<IPin> peer = PeerOf(pin.Get());
      if (!peer) continue;
      ComPtr<IBaseFilter> downstream = OwnerOf(peer.Get());
      int next = downstream ? indexOf(downstream.Get()) : -1;
      if (next >= 0 && !visited[static_cast<size_t>(next)]) self(self, static_cast<size_t>(next));
    }
    order.push_back(filters_[index].filter.Get());
  };
  // Starting from every unvisited filter in insertion order also covers unconnected filters and
  // separate chains.
  for (size_t i = 0; i < filters_.size(); ++i) {
    if (!visited[i]) visit(visit, i);
  }
  return order;
}

// The system clock is created lazily, and only while no clock was chosen, so after
// SetSyncSource(nullptr) the graph stays without one. A failed creation leaves clock_ null and is
// tried again on the next call.
IReferenceClock* FilterGraph::ClockLocked() {
  if (!clock_ && !clockChosen_) {
    vireo::dshow::CreateComObject(&SystemClock::CreateInstance, nullptr, IID_IReferenceClock,
                                  clock_.PutVoid());
  }
  return clock_.Get();
}

// Runs on each transition from Stopped, because connections may have changed. The completion
// counters are reset under completionLock_ because Notify reads them from streaming threads.
void FilterGraph::PrepareRunLocked() {
  IReferenceClock* clock = ClockLocked();
  size_t renderers = 0;
  for (Member& member : filters_) {
    member.filter->SetSyncSource(clock);
    if (IsRenderer(member.filter.Get())) ++renderers;
  }
  std::lock_guard lock(completionLock_);
  renderers_ = renderers;
  completed_.clear();
  anonymousCompletions_ = 0;
  completionResult_ = S_OK;
  completionSent_ = false;
}

// From Stopped the stream restarts at zero played time. From Running, played_ records how far it
// got: a clock of 5,000,000 with start_ 2,000,000 gives 3,000,000 (0.3 s). One filter answering
// S_FALSE makes the whole call S_FALSE.
HRESULT FilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  if (state_ == State_Stopped) {
    PrepareRunLocked();
    played_ = 0;
  } else if (clock_) {
    REFERENCE_TIME now = 0;
    clock_->GetTime(&now);
    // Clamped at zero while the clock has not yet reached the start time.
    played_ = std::max<REFERENCE_TIME>(0, now - start_);
  }
  HRESULT result = S_OK;
  for (IBaseFilter* filter : DownstreamFirstLocked()) {
    HRESULT hr = filter->Pause();
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
    if (hr == S_FALSE) result = S_FALSE;
  }
  state_ = State_Paused;
  return result;
}

// From Stopped the graph pauses first, so every filter passes through Paused. Example without a
// given start: played_ 3,000,000 at clock 9,000,000 gives 6,100,000, so stream time 0.3 s falls 10
// ms from now. With no clock the start is 0.
HRESULT FilterGraph::RunLocked(REFERENCE_TIME start, bool startGiven) {
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  if (!startGiven) {
    REFERENCE_TIME now = 0;
    if (clock_) clock_->GetTime(&now);
    start = clock_ ? now + kStartDelay - played_ : 0;
  }
  start_ = start;
  for (IBaseFilter* filter : DownstreamFirstLocked()) {
    HRESULT hr = filter->Run(start);
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
  }
  state_ = State_Running;
  return S_OK;
}

// Every filter is asked to stop even after one fails; the first failure is returned and the graph
// counts as stopped regardless.
HRESULT FilterGraph::StopLocked() {
  HRESULT result = S_OK;
  for (IBaseFilter* filter : DownstreamFirstLocked()) {
    HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  state_ = State_Stopped;
  played_ = 0;
  return result;
}

STDMETHODIMP FilterGraph::Run() {
  std::lock_guard lock(stateLock_);
  return RunLocked(0, false);
}

STDMETHODIMP FilterGraph::Run(REFERENCE_TIME tStart) {
  std::lock_guard lock(stateLock_);
  return RunLocked(tStart, true);
}

STDMETHODIMP FilterGraph::Pause() {
  std::lock_guard lock(stateLock_);
  return PauseLocked();
}

STDMETHODIMP FilterGraph::Stop() {
  std::lock_guard lock(stateLock_);
  return StopLocked();
}

STDMETHODIMP FilterGraph::StopWhenReady() {
  return Stop();
}

// state is the graph's own state. The filters only shape the return code: a failure returns at
// once, VFW_S_STATE_INTERMEDIATE wins over VFW_S_CANT_CUE, and VFW_S_CANT_CUE wins over S_OK.
HRESULT FilterGraph::AggregateState(DWORD timeoutMs, FILTER_STATE* state) {
  std::vector<ComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(stateLock_);
    *state = state_;
    for (const Member& member : filters_) filters.push_back(member.filter);
  }
  // Asked without the graph's lock: a filter may take the time it is given.
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& filter : filters) {
    FILTER_STATE filterState = State_Stopped;
    HRESULT hr = filter->GetState(timeoutMs, &filterState);
    if (FAILED(hr)) return hr;
    if (hr == VFW_S_STATE_INTERMEDIATE) {
      result = hr;
    } else if (hr == VFW_S_CANT_CUE && result == S_OK) {
      result = hr;
    }
  }
  return result;
}

STDMETHODIMP FilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (pfs == nullptr) return E_POINTER;
  FILTER_STATE state = State_Stopped;
  // A negative timeout such as -1 converts to 0xFFFFFFFF, the value of INFINITE.
  HRESULT hr = AggregateState(static_cast<DWORD>(msTimeout), &state);
  *pfs = state;
  return hr;
}

STDMETHODIMP FilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  return AggregateState(dwMilliSecsTimeout, State);
}

STDMETHODIMP FilterGraph::RenderFile(BSTR) {
  return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
  if (ppUnk != nullptr) *ppUnk = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::get_FilterCollection(IDispatch** ppUnk) {
  if (ppUnk != nullptr) *ppUnk = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
  if (ppUnk != nullptr) *ppUnk = nullptr;
  return E_NOTIMPL;
}

// ------------------------------------------------------------ clock

STDMETHODIMP FilterGraph::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_FilterGraph;
  return S_OK;
}

// Allowed only while stopped. The chosen clock, null included, stays until SetDefaultSyncSource;
// members get it now and again at the next pause from Stopped.
STDMETHODIMP FilterGraph::SetSyncSource(IReferenceClock* pClock) {
  std::lock_guard lock(stateLock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  clock_ = ComPtr<IReferenceClock>(pClock);
  clockChosen_ = true;
  for (Member& member : filters_) member.filter->SetSyncSource(pClock);
  return S_OK;
}

STDMETHODIMP FilterGraph::GetSyncSource(IReferenceClock** pClock) {
  if (pClock == nullptr) return E_POINTER;
  std::lock_guard lock(stateLock_);
  *pClock = clock_.Get();
  if (*pClock != nullptr) (*pClock)->AddRef();
  return S_OK;
}

// Drops the chosen clock and creates a system clock at once. E_OUTOFMEMORY means no clock could be
// made, after the members were already given null.
STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
  std::lock_guard lock(stateLock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  clock_.Reset();
  clockChosen_ = false;
  IReferenceClock* clock = ClockLocked();
  for (Member& member : filters_) member.filter->SetSyncSource(clock);
  return clock != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ------------------------------------------------------------ events

STDMETHODIMP FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // With default handling, EC_COMPLETE is counted rather than passed on. param2 identifies the
  // reporting filter, and repeats from the same filter count once. Reports with no filter each
  // count, and the first failing param1 becomes the result. Example: with 2 renderers, reports
  // from A, A and B post one EC_COMPLETE after B's.
  if (EventCode == EC_COMPLETE) {
    std::lock_guard lock(completionLock_);
    if (defaultCompletion_) {
      if (EventParam2 == 0) {
        ++anonymousCompletions_;
      } else if (std::find(completed_.begin(), completed_.end(), EventParam2) == completed_.end()) {
        completed_.push_back(EventParam2);
      }
      if (FAILED(static_cast<HRESULT>(EventParam1)) && SUCCEEDED(completionResult_)) {
        completionResult_ = static_cast<HRESULT>(EventParam1);
      }
      // completionSent_ keeps later reports in the same run from posting again; with renderers_ 0,
      // the first report posts at once.
      if (!completionSent_ && completed_.size() + anonymousCompletions_ >= renderers_) {
        completionSent_ = true;
        events_.Post({EC_COMPLETE, completionResult_, 0});
      }
      return S_OK;
    }
  }
  // Other events, and EC_COMPLETE once default handling is cancelled, go to the queue unchanged.
  events_.Post({EventCode, EventParam1, EventParam2});
  return S_OK;
}

STDMETHODIMP FilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (hEvent == nullptr) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(events_.Handle());
  return S_OK;
}

// Outputs are zeroed first, so a call that gets no event from events_ within msTimeout leaves them
// 0 and returns E_ABORT.
STDMETHODIMP FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                   LONG msTimeout) {
  if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr) return E_POINTER;
  *lEventCode = 0;
  *lParam1 = 0;
  *lParam2 = 0;
  GraphEvent event;
  if (!events_.Get(static_cast<DWORD>(msTimeout), &event)) return E_ABORT;
  *lEventCode = event.code;
  *lParam1 = event.param1;
  *lParam2 = event.param2;
  return S_OK;
}

// Refuses unless running. The state lock is released before the wait, so other graph calls can
// proceed meanwhile.
STDMETHODIMP FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  if (pEvCode == nullptr) return E_POINTER;
  *pEvCode = 0;
  {
    std::lock_guard lock(stateLock_);
    if (state_ != State_Running) return VFW_E_WRONG_STATE;
  }
  GraphEvent event;
  if (!events_.WaitForCompletion(static_cast<DWORD>(msTimeout), &event)) return E_ABORT;
  *pEvCode = event.code;
  return S_OK;
}

// Only EC_COMPLETE has default handling here; turning it off mid-run lets later reports pass
// straight through.
STDMETHODIMP FilterGraph::CancelDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard lock(completionLock_);
  defaultCompletion_ = false;
  return S_OK;
}

STDMETHODIMP FilterGraph::RestoreDefaultHandling(LONG lEvCode) {
  if (lEvCode != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard lock(completionLock_);
  defaultCompletion_ = true;
  return S_OK;
}

STDMETHODIMP FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  // No event this graph queues owns memory through its parameters.
  return S_OK;
}

STDMETHODIMP FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG, LONG_PTR) {
  // Window messages need the windowing stand-in; only clearing is offered.
  return hwnd == 0 ? S_OK : E_NOTIMPL;
}

STDMETHODIMP FilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
  // 0 maps to SetNotify(true) and AM_MEDIAEVENT_NONOTIFY to SetNotify(false); GetNotifyFlags maps
  // the state back the same way.
  if (lNoNotifyFlags != 0 && lNoNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  events_.SetNotify(lNoNotifyFlags == 0);
  return S_OK;
}

STDMETHODIMP FilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  if (lplNoNotifyFlags == nullptr) return E_POINTER;
  *lplNoNotifyFlags = events_.Notify() ? 0 : AM_MEDIAEVENT_NONOTIFY;
  return S_OK;
}

}  // namespace vireo::dshow::runtime
