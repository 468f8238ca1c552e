// CUnknown and the base classes' COM rules: identity, aggregation, pins
// living as long as their filter, and the class factory's handling of
// creation functions.
#include <gtest/gtest.h>
#include <streams.h>

#include "test_filters.h"

namespace {

using vireo::dstest::CTestSource;

// An outer object aggregating a test source: it hands out the inner
// object's interfaces and counts the references they take on it.
class Outer final : public IUnknown {
 public:
  // Counts every query. IUnknown is answered with the outer object itself; every other IID is
  // forwarded to the inner object.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Never deletes, because the object lives on the test's stack.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  IUnknown* inner = NULL;
  // Starts at 1 for the stack owner, so after balanced calls refs is back at 1.
  ULONG refs = 1;
  int queries = 0;
};

// An aggregated object may only be asked for IID_IUnknown, which yields the inner, non-delegating
// unknown.
TEST(ComObjectTest, AggregatedObjectDelegatesToItsOuterUnknown) {
  LONG objectsBefore = CBaseObject::ObjectsActive();
  Outer outer;
  ASSERT_EQ(vireo::dshow::CreateComObject(&CTestSource::CreateInstance, &outer, IID_IUnknown,
                                          reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  EXPECT_GT(CBaseObject::ObjectsActive(), objectsBefore);
  EXPECT_EQ(outer.refs, 1u) << "the inner unknown counts its own references";

  IBaseFilter* filter = NULL;
  // The inner object's AddRef on IBaseFilter is delegated to the outer object, so refs goes from 1
  // to 2.
  ASSERT_EQ(outer.inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the filter's interface adds to the outer count";
  IUnknown* identity = NULL;
  // The filter's QueryInterface delegates to the outer object, so identity is &outer and this is
  // the only call counted in queries.
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  EXPECT_EQ(outer.queries, 1);
  identity->Release();
  filter->Release();
  // The identity reference takes refs to 3; the two releases bring it back to 1.
  EXPECT_EQ(outer.refs, 1u);

  // Releasing the non-delegating unknown drops the inner object's own count to zero and destroys
  // it.
  outer.inner->Release();
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore) << "the inner object is gone";
}

TEST(ComObjectTest, AggregationOnlyHandsOutTheInnerUnknown) {
  LONG objectsBefore = CBaseObject::ObjectsActive();
  Outer outer;
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(
      vireo::dshow::CreateComObject(&CTestSource::CreateInstance, &outer, IID_IBaseFilter, &object),
      CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

// Returns a live object while reporting a failure through phr.
CUnknown* WINAPI CreateReportingFailure(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* object = CTestSource::CreateInstance(outer, phr);
  *phr = E_ACCESSDENIED;
  return object;
}

// Returns NULL and leaves phr untouched.
CUnknown* WINAPI CreateNothing(LPUNKNOWN, HRESULT*) {
  return NULL;
}

TEST(ComObjectTest, ObjectsWhoseCreationFailedAreDiscarded) {
  LONG objectsBefore = CBaseObject::ObjectsActive();
  void* object = reinterpret_cast<void*>(1);
  // The reported HRESULT is passed through, the out pointer is set to NULL, and the object is
  // destroyed.
  EXPECT_EQ(vireo::dshow::CreateComObject(&CreateReportingFailure, NULL, IID_IUnknown, &object),
            E_ACCESSDENIED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
  // A NULL object without a reported error becomes E_OUTOFMEMORY.
  EXPECT_EQ(vireo::dshow::CreateComObject(&CreateNothing, NULL, IID_IUnknown, &object),
            E_OUTOFMEMORY);
  // An interface the object lacks: no object survives either.
  EXPECT_EQ(
      vireo::dshow::CreateComObject(&CTestSource::CreateInstance, NULL, IID_IMemAllocator, &object),
      E_NOINTERFACE);
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

TEST(ComObjectTest, EveryInterfaceOfAnObjectHasOneIdentity) {
  IBaseFilter* filter = NULL;
  ASSERT_EQ(vireo::dshow::CreateComObject(&CTestSource::CreateInstance, NULL, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&filter)),
            S_OK);
  IAMovieSetup* setup = NULL;
  ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
  IUnknown* fromFilter = NULL;
  IUnknown* fromSetup = NULL;
  filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFilter));
  setup->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSetup));
  EXPECT_EQ(fromFilter, fromSetup);
  void* none = reinterpret_cast<void*>(1);
  // A missing interface writes NULL to the out pointer; a NULL out pointer gives E_POINTER.
  EXPECT_EQ(filter->QueryInterface(IID_IPin, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(filter->QueryInterface(IID_IPin, NULL), E_POINTER);
  EXPECT_EQ(setup->Register(), S_FALSE) << "no setup data";
  fromFilter->Release();
  fromSetup->Release();
  setup->Release();
  filter->Release();
}

TEST(ComObjectTest, APinKeepsItsFilterAlive) {
  LONG objectsBefore = CBaseObject::ObjectsActive();
  IBaseFilter* filter = NULL;
  ASSERT_EQ(vireo::dshow::CreateComObject(&CTestSource::CreateInstance, NULL, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&filter)),
            S_OK);
  IEnumPins* pins = NULL;
  ASSERT_EQ(filter->EnumPins(&pins), S_OK);
  IPin* pin = NULL;
  ULONG fetched = 0;
  // The test source has exactly one pin, so a second Next returns S_FALSE.
  ASSERT_EQ(pins->Next(1, &pin, &fetched), S_OK);
  EXPECT_EQ(pins->Next(1, &pin, &fetched), S_FALSE);
  pins->Release();
  filter->Release();
  // The filter's last external reference is gone, yet it stays alive because the pin holds it.
  EXPECT_GT(CBaseObject::ObjectsActive(), objectsBefore) << "held through the pin";

  PIN_INFO info{};
  // QueryPinInfo adds a reference to info.pFilter, which is released below.
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  CLSID clsid{};
  info.pFilter->GetClassID(&clsid);
  EXPECT_EQ(clsid, vireo::dstest::CLSID_TestSource);
  info.pFilter->Release();
  pin->Release();
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

}  // namespace
