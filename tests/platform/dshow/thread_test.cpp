// CAMThread: requests and replies between a caller and the worker thread.
#include <gtest/gtest.h>
#include <streams.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// kExit gets the reply 0, and the worker then returns from ThreadProc.
constexpr DWORD kExit = 0;
constexpr DWORD kObserve = 5;  // the worker records how the request looks before and after Reply

// Answers request n with n + 100 until it gets kExit.
class EchoThread : public CAMThread {
 public:
  BOOL pendingBeforeReply = FALSE;
  DWORD paramSeenTwice[2] = {0, 0};
  BOOL handleSignalledBeforeReply = FALSE;
  // Starts TRUE, so a FALSE can only come from the worker's check after Reply.
  BOOL pendingAfterReply = TRUE;
  // CallWorker returns as soon as Reply runs, before the fields after it are written. The test
  // therefore waits on this manual-reset event.
  CAMEvent observed{TRUE};
  std::atomic<int> requests{0};

 protected:
  DWORD ThreadProc() override {
    for (;;) {
      DWORD request = GetRequest();
      ++requests;
      if (request == kExit) {
        Reply(0);
        return 0;
      }
      if (request == kObserve) {
        // A request stays pending, and its handle signalled, until answered.
        pendingBeforeReply = CheckRequest(&paramSeenTwice[0]) && CheckRequest(&paramSeenTwice[1]);
        handleSignalledBeforeReply = WaitForSingleObject(GetRequestHandle(), 0) == WAIT_OBJECT_0;
        Reply(request + 100);
        pendingAfterReply = CheckRequest(NULL);
        observed.Set();
        continue;
      }
      Reply(request + 100);
    }
  }
};

TEST(CAMThreadTest, RequestStaysPendingUntilReplyAndTheCallerGetsTheReply) {
  EchoThread worker;
  ASSERT_TRUE(worker.Create());
  // Create refuses while a thread already exists.
  EXPECT_FALSE(worker.Create()) << "one thread at a time";
  EXPECT_EQ(worker.CallWorker(kObserve), kObserve + 100);
  ASSERT_TRUE(worker.observed.Wait());
  EXPECT_TRUE(worker.pendingBeforeReply);
  EXPECT_EQ(worker.paramSeenTwice[0], kObserve);
  EXPECT_EQ(worker.paramSeenTwice[1], kObserve);
  EXPECT_TRUE(worker.handleSignalledBeforeReply);
  EXPECT_FALSE(worker.pendingAfterReply);
  // After Reply the request handle is no longer signalled, so the 0 ms wait times out.
  EXPECT_EQ(WaitForSingleObject(worker.GetRequestHandle(), 0), WAIT_TIMEOUT);

  EXPECT_EQ(worker.CallWorker(kExit), 0u);
  worker.Close();
  EXPECT_FALSE(worker.ThreadExists());
  // With no thread, CallWorker answers E_FAIL as a DWORD.
  EXPECT_EQ(worker.CallWorker(7), static_cast<DWORD>(E_FAIL)) << "no thread to ask";
}

TEST(CAMThreadTest, CallersAreServedOneAtATime) {
  EchoThread worker;
  ASSERT_TRUE(worker.Create());
  constexpr int kCallers = 4;
  constexpr int kCallsEach = 50;
  std::vector<std::thread> callers;
  std::atomic<int> wrongReplies{0};
  for (int caller = 1; caller <= kCallers; ++caller) {
    callers.emplace_back([&, caller] {
      for (int i = 0; i < kCallsEach; ++i) {
        // Each request is unique to its caller and call. For example, caller 2, call 5 sends 2015
        // and expects 2115, so a reply crossed between callers would be counted.
        DWORD request = static_cast<DWORD>(caller * 1000 + 10 + i);
        if (worker.CallWorker(request) != request + 100) ++wrongReplies;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrongReplies, 0);
  // Every call reached the worker once. kExit has not been sent yet.
  EXPECT_EQ(worker.requests, kCallers * kCallsEach);
  worker.CallWorker(kExit);
  worker.Close();
}

TEST(CAMThreadTest, ThreadCanBeStartedAgainAfterClose) {
  EchoThread worker;
  // The same object is created, used and closed twice.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(worker.Create());
    EXPECT_EQ(worker.CallWorker(1), 101u);
    worker.CallWorker(kExit);
    worker.Close();
  }
}

}  // namespace
