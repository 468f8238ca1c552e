// Capability negotiation through DSM_Entry: the containers an application
// receives, byte by byte, for every row of the table; setting, resetting,
// refusals and their condition codes; values kept while the module stays
// loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/twain/twain_fixture.h"
#include "twain.h"

namespace vireo::twain_test {
namespace {

// Truncates each int to its low byte, so a case can mix TWTY_ constants and raw bytes in one
// container literal.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int v : values) bytes.push_back(static_cast<BYTE>(v));
  return bytes;
}

// Appends the low 16 bits little-endian: 0x0123 becomes 23 01.
void Word(std::vector<BYTE>& b, unsigned v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}

// Low word first, so the four bytes come out little-endian.
void Dword(std::vector<BYTE>& b, unsigned v) {
  Word(b, v & 0xFFFF);
  Word(b, v >> 16);
}

// A TW_FIX32 as its two words.
void Fix(std::vector<BYTE>& b, int whole, unsigned frac) {
  // Whole is masked to 16 bits as two's complement, so -1000 becomes 0xFC18 and is written 18 FC;
  // Frac counts 65536ths, so 0x8000 is one half.
  Word(b, static_cast<unsigned>(whole) & 0xFFFF);
  Word(b, frac);
}

class CapabilityTest : public TwainFixture {
 protected:
  // Each test starts with the source open, after the base fixture's own setup.
  void SetUp() override {
    TwainFixture::SetUp();
    OpenSource();
  }

  // The container of a request, as bytes, and its ConType; the block is
  // released as an application releases it.
  TW_UINT16 Request(TW_UINT16 msg, TW_UINT16 cap, std::vector<BYTE>* bytes, TW_UINT16* conType) {
    // ConType 0 and a null container: the source allocates and fills the container.
    TW_CAPABILITY capability{cap, 0, nullptr};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &capability);
    // On failure neither bytes nor conType is touched, so a caller must check the return code
    // before reading them.
    if (rc == TWRC_SUCCESS) {
      // The whole block as GlobalSize reports it is copied, so padding the source allocates past
      // the items is part of the expected bytes.
      const SIZE_T size = GlobalSize(capability.hContainer);
      const BYTE* at = static_cast<const BYTE*>(GlobalLock(capability.hContainer));
      bytes->assign(at, at + size);
      GlobalUnlock(capability.hContainer);
      // The block returned by a get belongs to the caller, which frees it here.
      GlobalFree(capability.hContainer);
      *conType = capability.ConType;
    }
    return rc;
  }

  // MSG_SET with a one-value container of exactly the given bytes.
  TW_UINT16 Set(TW_UINT16 cap, const std::vector<BYTE>& container) {
    // GHND gives a zero-filled movable block, which must be locked to get a pointer.
    HGLOBAL block = GlobalAlloc(GHND, container.size());
    std::memcpy(GlobalLock(block), container.data(), container.size());
    GlobalUnlock(block);
    // Sent as TWON_ONEVALUE whatever the bytes hold.
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, block};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    // Freed right after the call, so the source must have copied whatever it keeps.
    GlobalFree(block);
    return rc;
  }
};

// Expected answers for one capability. support is the MSG_QUERYSUPPORT mask: 31 includes set and
// reset, 13 has only the three gets. The tests use 31 to decide whether reset must succeed or set
// and reset must fail.
struct RowCase {
  TW_UINT16 cap;
  TW_UINT32 support;
  TW_UINT16 getConType;
  std::vector<BYTE> get;      // MSG_GET container
  std::vector<BYTE> current;  // MSG_GETCURRENT and MSG_GETDEFAULT container
};

std::vector<RowCase> Rows() {
  std::vector<RowCase> rows;
  // Builds a row of 16-bit or boolean items. The current container is ItemType, a four-byte Item
  // and a zero word, 8 bytes. For an enumeration, get is ItemType, NumItems, CurrentIndex,
  // DefaultIndex, a word per item and one zero byte: {0, 1} gives 2+4+4+4+4+1 = 19 bytes.
  // Otherwise items are ignored and get equals current.
  auto words = [](TW_UINT16 cap, TW_UINT32 support, TW_UINT16 type, std::vector<unsigned> items,
                  unsigned value, bool enumeration) {
    RowCase row{cap,
                support,
                static_cast<TW_UINT16>(enumeration ? TWON_ENUMERATION : TWON_ONEVALUE),
                {},
                {}};
    std::vector<BYTE> one;
    Word(one, type);
    Dword(one, value);
    Word(one, 0);  // allocated: item size + 6
    row.current = one;
    if (enumeration) {
      Word(row.get, type);
      Dword(row.get, static_cast<unsigned>(items.size()));
      unsigned index = 0;
      while (items[index] != value) ++index;
      Dword(row.get, index);
      Dword(row.get, index);
      for (unsigned item : items) Word(row.get, item);
      row.get.push_back(0);  // allocated: size × n + 15
    } else {
      row.get = one;
    }
    return row;
  };
  // A one-value FIX32 row: ItemType, Whole, Frac and a zero dword, 10 bytes, the same for every
  // get.
  auto fix = [](TW_UINT16 cap, TW_UINT32 support, int whole, unsigned frac) {
    RowCase row{cap, support, TWON_ONEVALUE, {}, {}};
    Word(row.current, TWTY_FIX32);
    Fix(row.current, whole, frac);
    Dword(row.current, 0);
    row.get = row.current;
    return row;
  };
  // A range row is always settable (31). Its get is ItemType and the five values min, max, step,
  // default, current with no padding, 22 bytes; the current container takes values[3], the
  // default.
  auto range = [](TW_UINT16 cap, std::vector<std::pair<int, unsigned>> values) {
    RowCase row{cap, 31, TWON_RANGE, {}, {}};
    Word(row.get, TWTY_FIX32);
    for (auto [whole, frac] : values) Fix(row.get, whole, frac);
    Word(row.current, TWTY_FIX32);
    Fix(row.current, values[3].first, values[3].second);
    Dword(row.current, 0);
    return row;
  };

  // The order the supported-caps array must list them in; the 35 entries match NumItems and the
  // row count checked below.
  const std::vector<unsigned> ids = {CAP_SUPPORTEDCAPS,
                                     ICAP_PIXELFLAVOR,
                                     ICAP_XFERMECH,
                                     ICAP_PLANARCHUNKY,
                                     ICAP_COMPRESSION,
                                     ICAP_PHYSICALWIDTH,
                                     ICAP_PHYSICALHEIGHT,
                                     ICAP_MINIMUMHEIGHT,
                                     ICAP_MINIMUMWIDTH,
                                     ICAP_UNITS,
                                     CAP_DEVICEONLINE,
                                     CAP_AUTOFEED,
                                     CAP_FEEDERLOADED,
                                     ICAP_AUTOBRIGHT,
                                     ICAP_BRIGHTNESS,
                                     ICAP_CONTRAST,
                                     ICAP_HIGHLIGHT,
                                     ICAP_ORIENTATION,
                                     ICAP_SHADOW,
                                     ICAP_BITDEPTH,
                                     ICAP_PIXELTYPE,
                                     ICAP_BITDEPTHREDUCTION,
                                     ICAP_BITORDER,
                                     ICAP_HALFTONES,
                                     ICAP_THRESHOLD,
                                     ICAP_FRAMES,
                                     ICAP_MAXFRAMES,
                                     ICAP_XNATIVERESOLUTION,
                                     ICAP_YNATIVERESOLUTION,
                                     CAP_XFERCOUNT,
                                     ICAP_IMAGEFILEFORMAT,
                                     ICAP_UNDEFINEDIMAGESIZE,
                                     CAP_INDICATORS,
                                     CAP_UICONTROLLABLE,
                                     ICAP_SUPPORTEDSIZES};
  {
    // An array: ItemType, NumItems, a word per id and one zero byte, 2+4+70+1 = 77 bytes, and the
    // same container answers every get.
    RowCase row{CAP_SUPPORTEDCAPS, 13, TWON_ARRAY, {}, {}};
    Word(row.get, TWTY_UINT16);
    Dword(row.get, 35);
    for (unsigned id : ids) Word(row.get, id);
    row.get.push_back(0);  // size × n + 7
    row.current = row.get;
    rows.push_back(row);
  }
  rows.push_back(words(ICAP_PIXELFLAVOR, 31, TWTY_UINT16, {0, 1}, 0, true));
  rows.push_back(words(ICAP_XFERMECH, 31, TWTY_UINT16, {0, 1, 2}, 0, true));
  rows.push_back(words(ICAP_PLANARCHUNKY, 13, TWTY_UINT16, {0}, 0, true));
  rows.push_back(words(ICAP_COMPRESSION, 31, TWTY_UINT16, {0}, 0, true));
  rows.push_back(fix(ICAP_PHYSICALWIDTH, 13, 8, 0x8000));
  rows.push_back(fix(ICAP_PHYSICALHEIGHT, 13, 11, 0));
  rows.push_back(fix(ICAP_MINIMUMHEIGHT, 13, 1, 0));
  rows.push_back(fix(ICAP_MINIMUMWIDTH, 13, 1, 0));
  rows.push_back(words(ICAP_UNITS, 31, TWTY_UINT16, {0, 1, 5}, 0, true));
  rows.push_back(words(CAP_DEVICEONLINE, 13, TWTY_BOOL, {1, 0}, 1, false));
  rows.push_back(words(CAP_AUTOFEED, 13, TWTY_BOOL, {1, 0}, 0, false));
  rows.push_back(words(CAP_FEEDERLOADED, 13, TWTY_BOOL, {0, 1}, 0, false));
  rows.push_back(words(ICAP_AUTOBRIGHT, 31, TWTY_BOOL, {1, 0}, 0, false));
  // -1000 converts to Whole -1000, Frac 1 by the rounding rule.
  rows.push_back(range(ICAP_BRIGHTNESS, {{-1000, 1}, {1000, 0}, {1000, 0}, {0, 0}, {0, 0}}));
  rows.push_back(range(ICAP_CONTRAST, {{-1000, 1}, {1000, 0}, {1000, 0}, {0, 0}, {0, 0}}));
  rows.push_back(range(ICAP_HIGHLIGHT, {{0, 0}, {255, 0}, {1, 0}, {128, 0}, {128, 0}}));
  rows.push_back(words(ICAP_ORIENTATION, 31, TWTY_UINT16, {0}, 0, true));
  rows.push_back(range(ICAP_SHADOW, {{0, 0}, {255, 0}, {1, 0}, {128, 0}, {128, 0}}));
  rows.push_back(words(ICAP_BITDEPTH, 31, TWTY_UINT16, {24}, 24, true));
  rows.push_back(words(ICAP_PIXELTYPE, 31, TWTY_UINT16, {2, 2}, 2, true));
  rows.push_back(words(ICAP_BITDEPTHREDUCTION, 31, TWTY_UINT16, {0, 1, 3}, 0, true));
  rows.push_back(words(ICAP_BITORDER, 13, TWTY_UINT16, {1, 0}, 1, true));
  {
    // Each string item is 34 bytes, zero-filled after its text. The enumeration holds two items
    // with both indexes 0 and ends with a zero byte; the current container holds one string and a
    // zero dword.
    RowCase row{ICAP_HALFTONES, 31, TWON_ENUMERATION, {}, {}};
    auto str = [](std::vector<BYTE>& b, const char* text) {
      char field[34] = {};
      std::strcpy(field, text);
      b.insert(b.end(), field, field + 34);
    };
    Word(row.get, TWTY_STR32);
    Dword(row.get, 2);
    Dword(row.get, 0);
    Dword(row.get, 0);
    str(row.get, "FLOYD/STEINBURG");
    str(row.get, "ORDERED");
    row.get.push_back(0);
    Word(row.current, TWTY_STR32);
    str(row.current, "FLOYD/STEINBURG");
    Dword(row.current, 0);
    rows.push_back(row);
  }
  rows.push_back(range(ICAP_THRESHOLD, {{0, 0}, {255, 0}, {1, 0}, {128, 0}, {128, 0}}));
  {
    // A frame is four FIX32 values, 16 bytes, so the container is 2+16+4 = 22 bytes.
    RowCase row{ICAP_FRAMES, 31, TWON_ONEVALUE, {}, {}};
    Word(row.current, TWTY_FRAME);
    Fix(row.current, 0, 0);       // left
    Fix(row.current, 0, 0);       // top
    Fix(row.current, 11, 0);      // right
    Fix(row.current, 8, 0x8000);  // bottom (ours: 8.5)
    Dword(row.current, 0);        // allocated: item size + 6
    row.get = row.current;
    rows.push_back(row);
  }
  rows.push_back(words(ICAP_MAXFRAMES, 13, TWTY_UINT16, {1}, 1, false));
  rows.push_back(fix(ICAP_XNATIVERESOLUTION, 13, 100, 0));
  rows.push_back(fix(ICAP_YNATIVERESOLUTION, 13, 100, 0));
  // INT16 -1 travels zero-extended: Item 65535.
  rows.push_back(words(CAP_XFERCOUNT, 31, TWTY_INT16, {0xFFFF}, 0xFFFF, false));
  rows.push_back(words(ICAP_IMAGEFILEFORMAT, 31, TWTY_UINT16, {2}, 2, true));
  rows.push_back(words(ICAP_UNDEFINEDIMAGESIZE, 31, TWTY_BOOL, {0, 1}, 0, false));
  rows.push_back(words(CAP_INDICATORS, 31, TWTY_BOOL, {1, 0}, 1, false));
  rows.push_back(words(CAP_UICONTROLLABLE, 13, TWTY_BOOL, {1, 0}, 1, false));
  rows.push_back(words(ICAP_SUPPORTEDSIZES, 31, TWTY_UINT16, {3}, 3, true));
  return rows;
}

// For each row, MSG_GET gives the full container. MSG_GETCURRENT and MSG_GETDEFAULT give the
// current container, as a one-value, or as an array for the supported caps. MSG_QUERYSUPPORT gives
// the mask, and MSG_RESET succeeds only on settable rows.
TEST_F(CapabilityTest, EveryRowAnswersWithItsContainersByteForByte) {
  const std::vector<RowCase> rows = Rows();
  // Fails if the table and the array of ids drift apart.
  ASSERT_EQ(rows.size(), 35u);
  for (const RowCase& row : rows) {
    SCOPED_TRACE("capability 0x" + std::to_string(row.cap));
    std::vector<BYTE> bytes;
    TW_UINT16 conType = 0;
    ASSERT_EQ(Request(MSG_GET, row.cap, &bytes, &conType), TWRC_SUCCESS);
    EXPECT_EQ(conType, row.getConType);
    EXPECT_EQ(bytes, row.get);
    // A successful get leaves no condition code behind.
    EXPECT_EQ(Status(), TWCC_SUCCESS);

    const TW_UINT16 valueType = row.cap == CAP_SUPPORTEDCAPS ? TWON_ARRAY : TWON_ONEVALUE;
    for (TW_UINT16 msg : std::vector<TW_UINT16>{MSG_GETCURRENT, MSG_GETDEFAULT}) {
      ASSERT_EQ(Request(msg, row.cap, &bytes, &conType), TWRC_SUCCESS);
      EXPECT_EQ(conType, valueType);
      EXPECT_EQ(bytes, row.current);
    }

    ASSERT_EQ(Request(MSG_QUERYSUPPORT, row.cap, &bytes, &conType), TWRC_SUCCESS);
    EXPECT_EQ(conType, TWON_ONEVALUE);
    // 2+4+4 = 10 bytes: ItemType UINT32, the mask, and a zero dword of padding.
    std::vector<BYTE> support;
    Word(support, TWTY_UINT32);
    Dword(support, row.support);
    Dword(support, 0);
    EXPECT_EQ(bytes, support);

    const TW_UINT16 reset = Request(MSG_RESET, row.cap, &bytes, &conType);
    if (row.support == 31) {
      ASSERT_EQ(reset, TWRC_SUCCESS);
      // Every row starts at its default, so the reset answer equals the current container.
      EXPECT_EQ(bytes, row.current);
    } else {
      EXPECT_EQ(reset, TWRC_FAILURE);
      EXPECT_EQ(Status(), TWCC_CAPBADOPERATION);
      // Read-only rows refuse MSG_SET before looking at the container.
      EXPECT_EQ(Set(row.cap, row.current), TWRC_FAILURE);
      EXPECT_EQ(Status(), TWCC_CAPBADOPERATION);
    }
  }
}

// value() builds a six-byte one-value container with no padding. Answers are compared on their
// first six bytes only, since the source pads them. Brightness refuses 0 and 999 and accepts 1000.
TEST_F(CapabilityTest, RangeAcceptsExactlyItsThreeNumbersAndResets) {
  auto value = [](int whole, unsigned frac) {
    std::vector<BYTE> b;
    Word(b, TWTY_FIX32);
    Fix(b, whole, frac);
    return b;
  };
  EXPECT_EQ(Set(ICAP_BRIGHTNESS, value(0, 0)), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  EXPECT_EQ(Set(ICAP_BRIGHTNESS, value(999, 0)), TWRC_FAILURE);
  EXPECT_EQ(Set(ICAP_BRIGHTNESS, value(1000, 0)), TWRC_SUCCESS);
  EXPECT_EQ(Status(), TWCC_SUCCESS);
  std::vector<BYTE> bytes;
  TW_UINT16 conType = 0;
  ASSERT_EQ(Request(MSG_GETCURRENT, ICAP_BRIGHTNESS, &bytes, &conType), TWRC_SUCCESS);
  // After the accepted set the current value is 1000; reset answers with the default and makes it
  // current again.
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 6), value(1000, 0));
  ASSERT_EQ(Request(MSG_RESET, ICAP_BRIGHTNESS, &bytes, &conType), TWRC_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 6), value(0, 0));
  ASSERT_EQ(Request(MSG_GETCURRENT, ICAP_BRIGHTNESS, &bytes, &conType), TWRC_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 6), value(0, 0));
  // The minimum as the source reports it is accepted back.
  EXPECT_EQ(Set(ICAP_BRIGHTNESS, value(-1000, 1)), TWRC_SUCCESS);
  EXPECT_EQ(Set(ICAP_HIGHLIGHT, value(1, 0)), TWRC_SUCCESS);
  EXPECT_EQ(Set(ICAP_HIGHLIGHT, value(128, 0)), TWRC_FAILURE);
}

TEST_F(CapabilityTest, SetChecksItemTypeValueAndContainer) {
  struct Case {
    const char* name;
    TW_UINT16 cap;
    std::vector<BYTE> container;
    TW_UINT16 rc;
    TW_UINT16 cc;
  };
  // Literal 1 and 0 stand for TWRC_FAILURE and TWRC_SUCCESS, and cc 0 for TWCC_SUCCESS. Each block
  // is ItemType's two bytes, then the item little-endian. CAP_XFERCOUNT accepts 1 and 25 and
  // refuses 0 and 26; a wrong item type, or a block too short for its item, is a bad value.
  const std::vector<Case> cases = {
      {"xfercount 1", CAP_XFERCOUNT, Bytes({TWTY_INT16, 0, 1, 0, 0, 0}), TWRC_SUCCESS, 0},
      {"xfercount 25", CAP_XFERCOUNT, Bytes({TWTY_INT16, 0, 25, 0, 0, 0}), TWRC_SUCCESS, 0},
      {"xfercount 0", CAP_XFERCOUNT, Bytes({TWTY_INT16, 0, 0, 0, 0, 0}), 1, TWCC_BADVALUE},
      {"xfercount 26", CAP_XFERCOUNT, Bytes({TWTY_INT16, 0, 26, 0, 0, 0}), 1, TWCC_BADVALUE},
      {"xfermech memory", ICAP_XFERMECH, Bytes({TWTY_UINT16, 0, 2, 0, 0, 0}), 0, 0},
      {"xfermech uint32", ICAP_XFERMECH, Bytes({TWTY_UINT32, 0, 2, 0, 0, 0}), 1, TWCC_BADVALUE},
      {"pixelflavor vanilla", ICAP_PIXELFLAVOR, Bytes({TWTY_UINT16, 0, 1, 0, 0, 0}), 0, 0},
      {"halftones ordered", ICAP_HALFTONES,
       [] {
         std::vector<BYTE> b = Bytes({TWTY_STR32, 0});
         char field[34] = "ORDERED";
         b.insert(b.end(), field, field + 34);
         return b;
       }(),
       0, 0},
      {"halftones short block", ICAP_HALFTONES, Bytes({TWTY_STR32, 0, 'O', 'R', 'D'}), 1,
       TWCC_BADVALUE},
      {"xfermech 3-byte block", ICAP_XFERMECH, Bytes({TWTY_UINT16, 0, 2}), 1, TWCC_BADVALUE},
      {"unknown capability", ICAP_XRESOLUTION, Bytes({TWTY_FIX32, 0, 100, 0, 0, 0}), 1,
       TWCC_CAPUNSUPPORTED},
      {"read-only row", ICAP_PHYSICALWIDTH, Bytes({TWTY_FIX32, 0, 0, 0x80, 8, 0}), 1,
       TWCC_CAPBADOPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Status is read after every case, so a success must leave TWCC_SUCCESS. The read-only case
    // sends Frac 0x8000 and Whole 8, the width's own 8.5, and is still refused.
    EXPECT_EQ(Set(c.cap, c.container), c.rc);
    EXPECT_EQ(Status(), c.cc);
  }
  // A null container is refused as a bad value.
  TW_CAPABILITY empty{ICAP_XFERMECH, TWON_ONEVALUE, nullptr};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &empty), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  // A block that is no global memory at all is not read.
  BYTE foreign[6] = {TWTY_UINT16, 0, 2, 0, 0, 0};
  TW_CAPABILITY stranger{ICAP_XFERMECH, TWON_ONEVALUE, foreign};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &stranger), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
  // MSG_GETFIRST, MSG_GETNEXT and the unknown message 0x77 all answer as unsupported.
  for (TW_UINT16 msg : std::vector<TW_UINT16>{MSG_GETFIRST, MSG_GETNEXT, 0x77}) {
    TW_CAPABILITY capability{ICAP_XFERMECH, 0, nullptr};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, msg, &capability), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_CAPUNSUPPORTED);
  }
  TW_CAPABILITY unsupported{ICAP_XRESOLUTION, 0, nullptr};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &unsupported), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_CAPUNSUPPORTED);
}

// Values set survive closing and reopening the source while the module stays loaded.
TEST_F(CapabilityTest, ValuesPersistAcrossCloseAndOpen) {
  ASSERT_EQ(Set(CAP_XFERCOUNT, Bytes({TWTY_INT16, 0, 3, 0, 0, 0})), TWRC_SUCCESS);
  ASSERT_EQ(Set(ICAP_UNITS, Bytes({TWTY_UINT16, 0, 5, 0, 0, 0})), TWRC_SUCCESS);
  CloseSource();
  OpenSource();
  std::vector<BYTE> bytes;
  TW_UINT16 conType = 0;
  ASSERT_EQ(Request(MSG_GET, CAP_XFERCOUNT, &bytes, &conType), TWRC_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 6),
            Bytes({TWTY_INT16, 0, 3, 0, 0, 0}));
  ASSERT_EQ(Request(MSG_GET, ICAP_UNITS, &bytes, &conType), TWRC_SUCCESS);
  // Byte 6 is the low byte of CurrentIndex, after ItemType (2) and NumItems (4); units 5 is item 2
  // of {0, 1, 5}.
  EXPECT_EQ(bytes[6], 2);  // CurrentIndex: pixels
  // The resets restore the defaults, so later tests in the same process start from the table's
  // values.
  ASSERT_EQ(Request(MSG_RESET, ICAP_UNITS, &bytes, &conType), TWRC_SUCCESS);
  ASSERT_EQ(Request(MSG_RESET, CAP_XFERCOUNT, &bytes, &conType), TWRC_SUCCESS);
}

class OldApplicationCapabilityTest : public CapabilityTest {
 protected:
  // Set before the base SetUp, so it is already 5 when that SetUp opens the source.
  void SetUp() override {
    protocolMinor_ = 5;
    CapabilityTest::SetUp();
  }
};

// With protocol minor 5, TWCC_CAPBADOPERATION and TWCC_CAPUNSUPPORTED both come back as
// TWCC_BADCAP.
TEST_F(OldApplicationCapabilityTest, CapabilityCodesAboveBadDestReadAsBadCap) {
  EXPECT_EQ(Set(ICAP_PHYSICALWIDTH, Bytes({TWTY_FIX32, 0, 0, 0x80, 8, 0})), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADCAP);
  TW_CAPABILITY unsupported{ICAP_XRESOLUTION, 0, nullptr};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &unsupported), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADCAP);
  // Codes the old protocol knows stay as they are.
  EXPECT_EQ(Set(CAP_XFERCOUNT, Bytes({TWTY_INT16, 0, 0, 0, 0, 0})), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_BADVALUE);
}

}  // namespace
}  // namespace vireo::twain_test
