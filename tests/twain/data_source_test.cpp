// The data source through DSM_Entry: every triplet in every state an
// application can reach, notifications, the condition code, and requests
// with missing or malformed data.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/twain/twain_fixture.h"
#include "twain.h"

namespace vireo::twain_test {
namespace {

using DataSourceTest = TwainFixture;

// The states 4 to 7 the table starts from; 5 is reached from 6 through
// DAT_PENDINGXFERS/MSG_RESET (the dialog path needs a window layer).
class StateDriver : public TwainFixture {
 protected:
  std::string TransferFile() {
    return (std::filesystem::path(vireo::testing::PlatformRoot()) / "state.bmp").string();
  }

  void SetTransferFile() {
    TW_SETUPFILEXFER setup{};
    std::strcpy(setup.FileName, TransferFile().c_str());
    setup.Format = TWFF_BMP;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
  }

  void DriveTo(DWORD state) {
    OpenSource();
    // Notifications go to the callback, so none waits for MSG_PROCESSEVENT.
    RegisterCallback();
    SetTransferFile();
    if (state >= 5) {
      ASSERT_EQ(Enable(false), TWRC_SUCCESS);
      HGLOBAL bitmap = NativeTransfer();  // 7, with a frame in the pool
      ASSERT_NE(bitmap, nullptr);
      GlobalFree(bitmap);
      if (state != 7) {
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
      }
      if (state == 5) {
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
      }
    }
    Status();  // starts each case with a clear condition code
  }

  // The state, found with requests that answer differently per state. Told
  // apart without changing it: 6, 7, or 4-or-5 (answered as 45); telling 4
  // from 5 takes MSG_DISABLEDS, which leaves 5, so it ends a case.
  static constexpr DWORD kFourOrFive = 45;
  DWORD ProbeState(bool mayLeave) {
    TW_IMAGEINFO info{};
    if (Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS) return 6;
    TW_PALETTE8 palette{};
    if (Call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette) != TWRC_SUCCESS) return 7;
    if (!mayLeave) return kFourOrFive;
    if (Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_) == TWRC_SUCCESS) return 5;
    return 4;
  }
};

struct Outcome {
  TW_UINT16 rc;
  TW_UINT16 cc;
  DWORD state;  // 0: unchanged
};

struct TripletCase {
  const char* name;
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
  Outcome in[4];  // states 4, 5, 6, 7
};

constexpr Outcome kOk{TWRC_SUCCESS, TWCC_SUCCESS, 0};
constexpr Outcome kSeq{TWRC_FAILURE, TWCC_SEQERROR, 0};
constexpr Outcome kBad{TWRC_FAILURE, TWCC_BADPROTOCOL, 0};
constexpr Outcome kDone{TWRC_XFERDONE, TWCC_SUCCESS, 7};

const TripletCase kTriplets[] = {
    {"capability get", DG_CONTROL, DAT_CAPABILITY, MSG_GET, {kOk, kOk, kOk, kOk}},
    {"capability getfirst",
     DG_CONTROL,
     DAT_CAPABILITY,
     MSG_GETFIRST,
     {{1, TWCC_CAPUNSUPPORTED, 0},
      {1, TWCC_CAPUNSUPPORTED, 0},
      {1, TWCC_CAPUNSUPPORTED, 0},
      {1, TWCC_CAPUNSUPPORTED, 0}}},
    {"event processevent",
     DG_CONTROL,
     DAT_EVENT,
     MSG_PROCESSEVENT,
     {{TWRC_NOTDSEVENT, 0, 0},
      {TWRC_NOTDSEVENT, 0, 0},
      {TWRC_NOTDSEVENT, 0, 0},
      {TWRC_NOTDSEVENT, 0, 0}}},
    {"event get", DG_CONTROL, DAT_EVENT, MSG_GET, {kBad, kBad, kBad, kBad}},
    {"identity get", DG_CONTROL, DAT_IDENTITY, MSG_GET, {kOk, kOk, kOk, kOk}},
    {"identity opends", DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, {kSeq, kSeq, kSeq, kSeq}},
    {"identity userselect", DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, {kBad, kBad, kBad, kBad}},
    {"parent get", DG_CONTROL, DAT_PARENT, MSG_GET, {kBad, kBad, kBad, kBad}},
    {"pendingxfers get", DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, {kOk, kOk, kOk, kOk}},
    {"pendingxfers endxfer",
     DG_CONTROL,
     DAT_PENDINGXFERS,
     MSG_ENDXFER,
     {kSeq, kSeq, kSeq, {TWRC_SUCCESS, 0, 6}}},
    {"pendingxfers reset",
     DG_CONTROL,
     DAT_PENDINGXFERS,
     MSG_RESET,
     {kSeq, kSeq, {TWRC_SUCCESS, 0, 5}, {TWRC_SUCCESS, 0, 5}}},
    {"pendingxfers set", DG_CONTROL, DAT_PENDINGXFERS, MSG_SET, {kBad, kBad, kBad, kBad}},
    {"setupmemxfer get", DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, {kOk, kOk, kOk, kSeq}},
    {"setupmemxfer set", DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, {kBad, kBad, kBad, kBad}},
    {"setupfilexfer set", DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, {kOk, kOk, kOk, kSeq}},
    {"setupfilexfer reset", DG_CONTROL, DAT_SETUPFILEXFER, MSG_RESET, {kBad, kBad, kBad, kBad}},
    {"status get", DG_CONTROL, DAT_STATUS, MSG_GET, {kOk, kOk, kOk, kOk}},
    {"status set", DG_CONTROL, DAT_STATUS, MSG_SET, {kBad, kBad, kBad, kBad}},
    {"userinterface enableds",
     DG_CONTROL,
     DAT_USERINTERFACE,
     MSG_ENABLEDS,
     {{TWRC_SUCCESS, 0, 6}, kSeq, kSeq, kSeq}},
    {"userinterface disableds",
     DG_CONTROL,
     DAT_USERINTERFACE,
     MSG_DISABLEDS,
     {kSeq, {TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 4}, {TWRC_SUCCESS, 0, 4}}},
    {"userinterface enabledsuionly",
     DG_CONTROL,
     DAT_USERINTERFACE,
     MSG_ENABLEDSUIONLY,
     {kBad, kBad, kBad, kBad}},
    {"xfergroup get", DG_CONTROL, DAT_XFERGROUP, MSG_GET, {kOk, kOk, kOk, kOk}},
    {"xfergroup set", DG_CONTROL, DAT_XFERGROUP, MSG_SET, {kOk, kOk, kOk, kOk}},
    {"xfergroup querysupport",
     DG_CONTROL,
     DAT_XFERGROUP,
     MSG_QUERYSUPPORT,
     {kBad, kBad, kBad, kBad}},
    {"imageinfo get", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, {kSeq, kSeq, kOk, kSeq}},
    {"imagelayout get", DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, {kOk, kOk, kOk, kOk}},
    {"imagelayout set", DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, {kOk, kOk, kOk, kOk}},
    {"imagelayout getnext", DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETNEXT, {kBad, kBad, kBad, kBad}},
    {"imagememxfer get", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, {kBad, kBad, kDone, kBad}},
    {"imagenativexfer get", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, {kSeq, kSeq, kDone, kSeq}},
    {"imagenativexfer set", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_SET, {kBad, kBad, kBad, kBad}},
    // Only once a transfer may start, like the other transfers.
    {"imagefilexfer get", DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, {kSeq, kSeq, kDone, kSeq}},
    {"palette8 get", DG_IMAGE, DAT_PALETTE8, MSG_GET, {kOk, kOk, kOk, kSeq}},
    {"palette8 set", DG_IMAGE, DAT_PALETTE8, MSG_SET, {kBad, kBad, kBad, kBad}},
    {"ciecolor get", DG_IMAGE, DAT_CIECOLOR, MSG_GET, {kBad, kBad, kBad, kBad}},
    {"extimageinfo get", DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, {kBad, kBad, kBad, kBad}},
    {"audio group", 0x0004, 0x0201, MSG_GET, {kBad, kBad, kBad, kBad}},
};

TEST_F(StateDriver, EveryTripletInEveryState) {
  auto expectedProbe = [](DWORD state) {
    return state == 4 || state == 5 ? StateDriver::kFourOrFive : state;
  };
  for (DWORD state = 4; state <= 7; ++state) {
    // Triplets that keep the state share one visit to it; each one that
    // moves the source gets a fresh visit.
    bool visiting = false;
    for (const TripletCase& triplet : kTriplets) {
      const Outcome& expected = triplet.in[state - 4];
      const bool moves = expected.state != 0 && expected.state != state;
      SCOPED_TRACE(std::string(triplet.name) + " in state " + std::to_string(state));
      if (!visiting || moves) {
        if (visiting) {
          EXPECT_EQ(ProbeState(true), state);
          Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
          CloseSource();
        }
        DriveTo(state);
        if (HasFatalFailure()) return;
        visiting = true;
      }

      // Room for every structure a triplet may carry.
      alignas(8) BYTE data[1100] = {};
      BYTE message[48] = {};  // stands for a window message
      if (triplet.dat == DAT_CAPABILITY) {
        TW_CAPABILITY capability{ICAP_XFERMECH, 0, nullptr};
        std::memcpy(data, &capability, sizeof capability);
      } else if (triplet.dat == DAT_EVENT) {
        TW_EVENT event{message, 0x1234};
        std::memcpy(data, &event, sizeof event);
      } else if (triplet.dat == DAT_USERINTERFACE) {
        TW_USERINTERFACE ui{};
        std::memcpy(data, &ui, sizeof ui);
      } else if (triplet.dat == DAT_SETUPFILEXFER) {
        std::strcpy(reinterpret_cast<char*>(data), TransferFile().c_str());
      } else if (triplet.dat == DAT_IMAGEMEMXFER) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        xfer.Memory.Length = 2048 * 1536 * 3;
        static std::vector<BYTE> buffer(2048 * 1536 * 3);
        xfer.Memory.TheMem = buffer.data();
        std::memcpy(data, &xfer, sizeof xfer);
      }

      EXPECT_EQ(Call(triplet.dg, triplet.dat, triplet.msg, data), expected.rc);
      if (triplet.dat == DAT_CAPABILITY && expected.rc == TWRC_SUCCESS) {
        TW_CAPABILITY answer;
        std::memcpy(&answer, data, sizeof answer);
        GlobalFree(answer.hContainer);
      }
      if (triplet.dat == DAT_IMAGENATIVEXFER && expected.rc == TWRC_XFERDONE) {
        TW_HANDLE bitmap;
        std::memcpy(&bitmap, data, sizeof bitmap);
        GlobalFree(bitmap);
      }
      if (triplet.dat == DAT_EVENT && triplet.msg == MSG_PROCESSEVENT) {
        TW_EVENT event;
        std::memcpy(&event, data, sizeof event);
        EXPECT_EQ(Value(event.TWMessage), MSG_NULL);
      }
      if (triplet.dat != DAT_STATUS) {
        EXPECT_EQ(Status(), expected.cc);
      }
      if (moves) {
        EXPECT_EQ(ProbeState(true), expected.state);
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
        CloseSource();
        visiting = false;
      } else {
        EXPECT_EQ(ProbeState(false), expectedProbe(state));
        Status();
      }
    }
    if (visiting) {
      EXPECT_EQ(ProbeState(true), state);
      Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
      CloseSource();
    }
  }
}

TEST_F(DataSourceTest, WithoutUserInterfaceTransferIsReadyBeforeEnableReturns) {
  OpenSource();
  RegisterCallback();
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  // The callback ran inside MSG_ENABLEDS.
  EXPECT_EQ(Notifications(), std::vector<TW_UINT16>{MSG_XFERREADY});
  TW_IMAGEINFO info{};
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);  // state 6
}

TEST_F(DataSourceTest, WithoutCallbackTheNotificationComesWithTheNextEvent) {
  OpenSource();
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  BYTE message[48] = {};  // stands for a window message
  TW_EVENT event{&message, MSG_NULL};
  EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(Value(event.TWMessage), MSG_XFERREADY);
  event.TWMessage = 0x1234;
  EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
  EXPECT_EQ(Value(event.TWMessage), MSG_NULL);
}

// A notification the manager keeps for the next MSG_PROCESSEVENT must reach
// an application that sits in GetMessage with nothing else to wake it: the
// manager posts WM_NULL to the window the application gave at MSG_OPENDSM.
// The source's notification comes from another thread here (the source is
// open but not enabled, so no dialog or preview message can wake the loop);
// right after it, that thread posts a marker message, so the first message
// the application gets tells whether the manager woke it.
TEST_F(DataSourceTest, KeptNotificationWakesAnApplicationWaitingInGetMessage) {
  constexpr UINT kMarker = WM_USER + 77;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "TwainTestApplication";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "TwainTestApplication", "application", WS_OVERLAPPED, 0, 0, 100,
                                100, NULL, NULL, NULL, NULL);
  ASSERT_NE(window, nullptr);

  struct Case {
    const char* name;
    bool windowAtOpen;
    bool callback;
    UINT firstMessage;      // what GetMessage returns first
    TW_UINT16 firstAnswer;  // MSG_PROCESSEVENT with it
    TW_UINT16 firstTwMessage;
    std::vector<TW_UINT16> callbackGot;
  };
  const Case cases[] = {
      {"window, no callback", true, false, WM_NULL, TWRC_DSEVENT, MSG_CLOSEDSREQ, {}},
      // The callback had it at once: nothing kept, nothing to wake.
      {"window and callback", true, true, kMarker, TWRC_NOTDSEVENT, MSG_NULL, {MSG_CLOSEDSREQ}},
      // No window to post to: the next message, whatever it is, brings it.
      {"no window", false, false, kMarker, TWRC_DSEVENT, MSG_CLOSEDSREQ, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Notifications().clear();
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
    app_.Id = 0;
    HWND given = c.windowAtOpen ? window : NULL;
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &given), TWRC_SUCCESS);
    OpenSource();
    if (c.callback) RegisterCallback();

    std::atomic<bool> waiting{false};
    std::thread source([&] {
      while (!waiting.load()) std::this_thread::yield();
      TW_IDENTITY self = source_;
      TW_IDENTITY application = app_;
      entry_(&self, &application, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr);
      PostMessageA(window, kMarker, 0, 0);
    });
    waiting = true;
    MSG message{};
    ASSERT_GT(GetMessageA(&message, NULL, 0, 0), 0);
    source.join();
    EXPECT_EQ(message.message, c.firstMessage);
    EXPECT_EQ(message.hwnd, window);
    TW_EVENT event{&message, MSG_NULL};
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), c.firstAnswer);
    EXPECT_EQ(Value(event.TWMessage), c.firstTwMessage);
    EXPECT_EQ(Notifications(), c.callbackGot);
    // Whatever is left is the marker, and no notification comes twice.
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
      event = TW_EVENT{&message, MSG_NULL};
      EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
      EXPECT_EQ(message.message, kMarker);
    }
    CloseSource();
  }
  DestroyWindow(window);
}

TEST_F(DataSourceTest, ConditionCodeSurvivesSuccessfulControlRequestsUntilRead) {
  OpenSource();
  TW_IDENTITY again = source_;
  EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
  TW_UINT32 group = 0;
  EXPECT_EQ(Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, static_cast<TW_UINT32>(DG_IMAGE));
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
  // An image request clears it before it is served.
  EXPECT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_GET, &group), TWRC_FAILURE);
  TW_IMAGELAYOUT layout{};
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
}

TEST_F(DataSourceTest, IdentityIsTheSourcesOwnWithTheManagersId) {
  OpenSource();
  TW_IDENTITY identity{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  EXPECT_EQ(Value(identity.Id), source_.Id);
  EXPECT_EQ(Value(identity.Version.MajorNum), 1);
  EXPECT_EQ(Value(identity.Version.MinorNum), 0);
  EXPECT_EQ(Value(identity.Version.Language), 86);
  EXPECT_EQ(Value(identity.Version.Country), TWCY_CHINA);
  EXPECT_STREQ(identity.Version.Info, "Vireo");
  EXPECT_EQ(Value(identity.ProtocolMajor), 1);
  EXPECT_EQ(Value(identity.ProtocolMinor), 8);
  EXPECT_EQ(Value(identity.SupportedGroups), static_cast<TW_UINT32>(DG_CONTROL | DG_IMAGE));
  EXPECT_STREQ(identity.Manufacturer, "Arvenza");
  EXPECT_STREQ(identity.ProductFamily, "Vireo");
  EXPECT_STREQ(identity.ProductName, kSourceName);
}

TEST_F(DataSourceTest, ManagerRoutesOnlyToOpenSources) {
  OpenSource();
  TW_IDENTITY stranger = source_;
  stranger.Id = source_.Id + 100;
  TW_UINT32 group = 0;
  EXPECT_EQ(entry_(&app_, &stranger, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_FAILURE);
  TW_STATUS status{};
  ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(Value(status.ConditionCode), TWCC_BADDEST);
}

TEST_F(DataSourceTest, CloseWhileEnabledStopsThePreviewFirst) {
  OpenSource();
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  HGLOBAL bitmap = NativeTransfer();
  ASSERT_NE(bitmap, nullptr);
  GlobalFree(bitmap);
  CloseSource();  // in state 7
  EXPECT_FALSE(vireo::sim::SimCamera::Default().IsStreaming());
  OpenSource();
  TW_IMAGEINFO info{};
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
}

TEST_F(DataSourceTest, EnableAgainAfterDisableBringsANewCamera) {
  OpenSource();
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
  // No camera now: requests that need one are refused or report no picture.
  TW_SETUPFILEXFER setup{};
  std::strcpy(setup.FileName,
              (std::filesystem::path(vireo::testing::PlatformRoot()) / "x.bmp").c_str());
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_SEQERROR);
  TW_SETUPMEMXFER mem{};
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &mem), TWRC_SUCCESS);
  EXPECT_EQ(Value(mem.Preferred), 65535u);
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  HGLOBAL bitmap = NativeTransfer();
  ASSERT_NE(bitmap, nullptr);
  GlobalFree(bitmap);
}

TEST_F(DataSourceTest, MissingPointersAnswerWithConditionCodes) {
  OpenSource();
  struct Request {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
  };
  const Request requests[] = {
      {DG_CONTROL, DAT_CAPABILITY, MSG_GET},       {DG_CONTROL, DAT_CAPABILITY, MSG_SET},
      {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},   {DG_CONTROL, DAT_IDENTITY, MSG_GET},
      {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER}, {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},
      {DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET},    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
      {DG_CONTROL, DAT_XFERGROUP, MSG_GET},        {DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
      {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET},        {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
      {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET},    {DG_IMAGE, DAT_PALETTE8, MSG_GET},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(std::to_string(request.dat) + "/" + std::to_string(request.msg));
    EXPECT_EQ(Call(request.dg, request.dat, request.msg, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
  }
  // The source is still in state 4 and answers normally.
  TW_PENDINGXFERS pending{7, {0}};
  EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(Value(pending.Count), 0);
}

}  // namespace
}  // namespace vireo::twain_test

namespace vireo::twain_test {
namespace {

// Every data group, data type and message the interface knows, with data
// that is not what the triplet expects: each request is answered with a
// return code, nothing is followed that the data only claims (handles,
// pointers, lengths), and the source keeps serving.
TEST_F(DataSourceTest, GarbageDataIsAnsweredNotFollowed) {
  OpenSource();
  const TW_UINT32 groups[] = {0, DG_CONTROL, DG_IMAGE, DG_AUDIO, 0xFFFFFFFF};
  std::vector<TW_UINT16> types;
  for (TW_UINT16 dat = 0; dat <= 0x12; ++dat) types.push_back(dat);
  for (TW_UINT16 dat = 0x101; dat <= 0x10C; ++dat) types.push_back(dat);
  types.push_back(0xFFFF);
  const TW_UINT16 messages[] = {0,     1,     2,     3,     4,     5,     6,
                                7,     8,     0x101, 0x102, 0x301, 0x302, 0x403,
                                0x501, 0x502, 0x503, 0x601, 0x701, 0x902, 0xFFFF};
  for (BYTE fill : {BYTE{0x00}, BYTE{0xA5}, BYTE{0xFF}}) {
    for (TW_UINT32 dg : groups) {
      for (TW_UINT16 dat : types) {
        // Requests that open, close or name files are left to their own tests.
        if (dat == DAT_IDENTITY || dat == DAT_SETUPFILEXFER || dat == DAT_PARENT ||
            dat == DAT_NULL || dat == DAT_CALLBACK) {
          continue;
        }
        for (TW_UINT16 msg : messages) {
          SCOPED_TRACE(std::to_string(dg) + "/" + std::to_string(dat) + "/" + std::to_string(msg));
          alignas(8) BYTE data[2048];
          std::memset(data, fill, sizeof data);
          const TW_UINT16 rc = Call(dg, dat, msg, data);
          EXPECT_LE(rc, TWRC_ENDOFLIST);
          if (dat == DAT_CAPABILITY && rc == TWRC_SUCCESS) {
            TW_CAPABILITY answer;
            std::memcpy(&answer, data, sizeof answer);
            GlobalFree(answer.hContainer);
          }
          if (dat == DAT_USERINTERFACE && rc == TWRC_SUCCESS) {
            Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
          }
        }
      }
    }
  }
  Status();
  TW_PENDINGXFERS pending{7, {0}};
  EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
}

}  // namespace
}  // namespace vireo::twain_test
