// A test source and a test sink, joined to a test graph, for the pin and
// streaming suites. The destructor stops and disconnects them, so the pins'
// references on each other never keep the filters alive.
#pragma once

#include <gtest/gtest.h>
#include <streams.h>

#include "test_filters.h"

namespace vireo::dstest {

class FilterPair {
 public:
  FilterPair() {
    HRESULT hr = S_OK;
    source = new CTestSource(NULL, &hr);
    source->NonDelegatingAddRef();
    sink = new CTestSink(&hr);
    sink->NonDelegatingAddRef();
    EXPECT_EQ(hr, S_OK);
    source->JoinFilterGraph(&graph, L"Source");
    sink->JoinFilterGraph(&graph, L"Sink");
  }
  ~FilterPair() {
    Stop();
    Out()->Disconnect();
    In()->Disconnect();
    sink->Pin()->ReleaseHeld();
    source->JoinFilterGraph(NULL, NULL);
    sink->JoinFilterGraph(NULL, NULL);
    sink->NonDelegatingRelease();
    source->NonDelegatingRelease();
  }
  FilterPair(const FilterPair&) = delete;
  FilterPair& operator=(const FilterPair&) = delete;

  CTestStream* Stream() { return source->Stream(); }
  CTestInputPin* Input() { return sink->Pin(); }
  IPin* Out() { return source->Stream(); }
  IPin* In() { return sink->Pin(); }

  HRESULT Connect(const AM_MEDIA_TYPE* type = NULL) { return Out()->Connect(In(), type); }
  // As a graph does: downstream first.
  HRESULT Pause() {
    HRESULT hr = sink->Pause();
    if (FAILED(hr)) return hr;
    return source->Pause();
  }
  HRESULT Run() {
    HRESULT hr = sink->Run(0);
    if (FAILED(hr)) return hr;
    return source->Run(0);
  }
  HRESULT Stop() {
    HRESULT sinkResult = sink->Stop();
    HRESULT sourceResult = source->Stop();
    return FAILED(sourceResult) ? sourceResult : sinkResult;
  }

  TestGraph graph;
  CTestSource* source = NULL;
  CTestSink* sink = NULL;
};

}  // namespace vireo::dstest
