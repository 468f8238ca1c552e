// The memory allocator and its samples.
#include <gtest/gtest.h>
#include <streams.h>

#include <cstdint>
#include <thread>

namespace {

// Creates a CMemAllocator through CreateComObject and returns its IMemAllocator with one reference
// owned by the caller. EXPECT_EQ is used because gtest's ASSERT macros only work in functions
// returning void. If creation fails, the failure is recorded and the NULL the pointer started with
// is returned.
IMemAllocator* NewAllocator() {
  IMemAllocator* allocator = NULL;
  EXPECT_EQ(vireo::dshow::CreateComObject(&CMemAllocator::CreateInstance, NULL, IID_IMemAllocator,
                                          reinterpret_cast<void**>(&allocator)),
            S_OK);
  return allocator;
}

ALLOCATOR_PROPERTIES Props(LONG buffers, LONG size, LONG align, LONG prefix = 0) {
  ALLOCATOR_PROPERTIES props;
  props.cBuffers = buffers;
  props.cbBuffer = size;
  props.cbAlign = align;
  props.cbPrefix = prefix;
  return props;
}

// Each test gets a fresh allocator. A test that releases allocator_ itself must set it to NULL so
// that TearDown does not release it a second time.
class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { allocator_ = NewAllocator(); }
  void TearDown() override {
    if (allocator_ != NULL) allocator_->Release();
  }
  // Alignment 1 leaves the requested size unrounded, so the granted buffer size equals size. A
  // failing ASSERT here only leaves this helper; the calling test keeps running.
  void Configure(LONG buffers, LONG size) {
    ALLOCATOR_PROPERTIES request = Props(buffers, size, 1);
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  }

  IMemAllocator* allocator_ = NULL;
};

TEST_F(AllocatorTest, SetPropertiesGrantsWholeAlignedBuffersAndRefusesBadAlignment) {
  struct Case {
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
    LONG grantedSize;
  };
  // The granted size is the requested size plus prefix, rounded up to the alignment, minus the
  // prefix. For example 10 at align 16 gives 16, and 10 + 4 at align 8 gives 16 − 4 = 12.
  // Alignments 0 and 12 are refused with VFW_E_BADALIGN.
  const Case cases[] = {
      {Props(2, 10, 1), S_OK, 10},           {Props(2, 10, 16), S_OK, 16},
      {Props(2, 10, 8, 4), S_OK, 12},  // 10 + 4 rounded to 16, less the prefix
      {Props(2, 16, 16), S_OK, 16},          {Props(2, 10, 0), VFW_E_BADALIGN, 0},
      {Props(2, 10, 12), VFW_E_BADALIGN, 0},
  };
  for (const Case& c : cases) {
    // Tags any failure inside the loop with the case it came from.
    SCOPED_TRACE(testing::Message() << c.request.cbBuffer << " bytes, align " << c.request.cbAlign
                                    << ", prefix " << c.request.cbPrefix);
    ALLOCATOR_PROPERTIES request = c.request;
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator_->SetProperties(&request, &actual), c.result);
    // A refused request grants nothing, so there is no size to check.
    if (c.result != S_OK) continue;
    EXPECT_EQ(actual.cbBuffer, c.grantedSize);
    EXPECT_EQ(actual.cBuffers, c.request.cBuffers);
    // GetProperties must report the rounded size that was stored, not the size that was asked for.
    ALLOCATOR_PROPERTIES stored{};
    allocator_->GetProperties(&stored);
    EXPECT_EQ(stored.cbBuffer, c.grantedSize);
  }
}

TEST_F(AllocatorTest, BuffersAreOnlyHandedOutWhileCommitted) {
  // A non-null value, so that the check below proves a refused GetBuffer writes NULL.
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
  // Commit is refused until SetProperties has set a size.
  EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);
  Configure(1, 32);
  EXPECT_EQ(allocator_->GetBuffer(&sample, NULL, NULL, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  ALLOCATOR_PROPERTIES request = Props(2, 32, 1);
  ALLOCATOR_PROPERTIES actual;
  // Properties cannot change while the allocator is committed.
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(allocator_->GetBuffer(&sample, NULL, NULL, 0), S_OK);
  EXPECT_EQ(sample->GetSize(), 32);
  sample->Release();
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->GetBuffer(&sample, NULL, NULL, 0), VFW_E_NOT_COMMITTED);
}

TEST_F(AllocatorTest, ReleasedSamplesComeBackClearedForTheirNextUse) {
  // Two 20-byte buffers at alignment 16 are each granted 32 bytes.
  ALLOCATOR_PROPERTIES request = Props(2, 20, 16);
  ALLOCATOR_PROPERTIES actual;
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* first = NULL;
  IMediaSample* second = NULL;
  IMediaSample* third = NULL;
  ASSERT_EQ(allocator_->GetBuffer(&first, NULL, NULL, 0), S_OK);
  ASSERT_EQ(allocator_->GetBuffer(&second, NULL, NULL, 0), S_OK);
  // With both buffers out, AM_GBF_NOWAIT fails at once with VFW_E_TIMEOUT instead of blocking.
  EXPECT_EQ(allocator_->GetBuffer(&third, NULL, NULL, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  BYTE* a = NULL;
  BYTE* b = NULL;
  first->GetPointer(&a);
  second->GetPointer(&b);
  EXPECT_NE(a, b);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
  // A fresh sample's data length starts at the full granted size.
  EXPECT_EQ(first->GetActualDataLength(), 32) << "the granted size";

  // Every field set here must be reset once the sample goes back to the allocator.
  REFERENCE_TIME start = 10;
  REFERENCE_TIME end = 20;
  first->SetTime(&start, &end);
  first->SetSyncPoint(TRUE);
  first->SetActualDataLength(5);
  first->Release();

  // The only free buffer is the one first released. It returns with length 32, no sync point and
  // no time.
  ASSERT_EQ(allocator_->GetBuffer(&third, NULL, NULL, AM_GBF_NOWAIT), S_OK);
  EXPECT_EQ(third->GetActualDataLength(), 32);
  EXPECT_EQ(third->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(third->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  third->Release();
  second->Release();
}

// With one buffer, and held taking it, the waiter's GetBuffer (flags 0) has no free buffer to
// take.
TEST_F(AllocatorTest, DecommitFailsAGetBufferThatWaitsForAFreeBuffer) {
  Configure(1, 8);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* held = NULL;
  ASSERT_EQ(allocator_->GetBuffer(&held, NULL, NULL, 0), S_OK);

  HRESULT waiterResult = S_OK;
  IMediaSample* waiterSample = NULL;
  std::thread waiter([&] { waiterResult = allocator_->GetBuffer(&waiterSample, NULL, NULL, 0); });
  // The waiter sees VFW_E_NOT_COMMITTED whether it started waiting before Decommit or called
  // GetBuffer after it.
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  waiter.join();
  EXPECT_EQ(waiterResult, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(waiterSample, nullptr);

  // The buffer still out comes back after the decommit; committing again
  // serves it anew.
  held->Release();
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // NOWAIT succeeding shows the buffer released after the decommit is free again after the new
  // Commit.
  ASSERT_EQ(allocator_->GetBuffer(&held, NULL, NULL, AM_GBF_NOWAIT), S_OK);
  held->Release();
}

TEST_F(AllocatorTest, AReleasedBufferGoesToAWaitingGetBuffer) {
  Configure(1, 8);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* held = NULL;
  ASSERT_EQ(allocator_->GetBuffer(&held, NULL, NULL, 0), S_OK);
  BYTE* heldBuffer = NULL;
  held->GetPointer(&heldBuffer);

  IMediaSample* waiterSample = NULL;
  HRESULT waiterResult = E_FAIL;
  // Whether the waiter blocks first or arrives after the release, the single buffer is the one it
  // receives.
  std::thread waiter([&] { waiterResult = allocator_->GetBuffer(&waiterSample, NULL, NULL, 0); });
  held->Release();
  waiter.join();
  ASSERT_EQ(waiterResult, S_OK);
  BYTE* waiterBuffer = NULL;
  waiterSample->GetPointer(&waiterBuffer);
  EXPECT_EQ(waiterBuffer, heldBuffer);
  waiterSample->Release();
}

TEST_F(AllocatorTest, SamplesKeepTheirAllocatorAlive) {
  Configure(2, 64);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* sample = NULL;
  ASSERT_EQ(allocator_->GetBuffer(&sample, NULL, NULL, 0), S_OK);
  // Decommit succeeds with a sample still out, but the buffers stay allocated, so SetProperties
  // reports VFW_E_BUFFERS_OUTSTANDING.
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  ALLOCATOR_PROPERTIES request = Props(1, 8, 1);
  ALLOCATOR_PROPERTIES actual;
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  allocator_->Release();
  allocator_ = NULL;
  // The allocator is gone from the owner's view; the sample is still usable
  // and its release frees everything (checked by the address sanitizer).
  BYTE* data = NULL;
  sample->GetPointer(&data);
  // Writes the last of the 64 bytes, so the sanitizer would flag the access if the buffer had
  // already been freed.
  data[63] = 0x5A;
  // A count of 0 shows this was the last reference.
  EXPECT_EQ(sample->Release(), 0u);
}

TEST(MediaSampleTest, TimesAsSet) {
  IMemAllocator* allocator = NewAllocator();
  ALLOCATOR_PROPERTIES request = Props(1, 4, 1);
  ALLOCATOR_PROPERTIES actual;
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = NULL;
  ASSERT_EQ(allocator->GetBuffer(&sample, NULL, NULL, 0), S_OK);

  REFERENCE_TIME start = 1000;
  REFERENCE_TIME end = 2000;
  REFERENCE_TIME gotStart = 0;
  REFERENCE_TIME gotEnd = 0;
  // A fresh sample has no time set.
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), VFW_E_SAMPLE_TIME_NOT_SET);
  sample->SetTime(&start, &end);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), S_OK);
  EXPECT_EQ(gotStart, 1000);
  EXPECT_EQ(gotEnd, 2000);
  sample->SetTime(&start, NULL);
  // With only a start time set, the reported end is start + 1, here 1001.
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(gotEnd, 1001);
  sample->SetTime(NULL, NULL);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotEnd), VFW_E_SAMPLE_TIME_NOT_SET);
  // The sample's buffer is 4 bytes, so a length of 5 is refused.
  EXPECT_EQ(sample->SetActualDataLength(5), VFW_E_BUFFER_OVERFLOW);
  sample->Release();
  allocator->Release();
}

}  // namespace
