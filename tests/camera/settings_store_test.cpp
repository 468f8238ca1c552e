/*
 * Exercises SettingsStore against the real registry under HKEY_CURRENT_USER: default loading,
 * range limits on stored values, group selection by ParaTeam, and saving so that a record loads
 * back unchanged. The base key holds ParaTeam and the values of group 0. Groups 1 to 3 use the
 * base name with B, C or D appended. Every test first deletes the whole tree, and helper functions
 * read keys back as raw typed bytes, so a test can check both the field values and that each one
 * is stored as a 4-byte REG_DWORD.
 */
#include "camera/settings_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camera/camera_settings.h"
#include "camera/module_profile.h"

namespace {

using ::testing::IsEmpty;

// These names keep the space before the backslash, which is the same tree that SetUp deletes.
constexpr char kBase[] = "Software\\Arvenza \\Vireo\\dshow";
constexpr char kGroupB[] = "Software\\Arvenza \\Vireo\\dshowB";
constexpr char kGroupC[] = "Software\\Arvenza \\Vireo\\dshowC";
constexpr char kGroupD[] = "Software\\Arvenza \\Vireo\\dshowD";

using FieldValues = std::map<std::string, DWORD>;

// Every field of a record by name, for comparisons with readable failures.
FieldValues Fields(const CameraSettings& s) {
  // Flag and size fields are read through Load() and widened, so all twenty fields compare as
  // DWORDs in one map.
  return {
      {"eVireoSize", static_cast<DWORD>(s.eVireoSize.Load())},
      {"bAutoWB", static_cast<DWORD>(s.bAutoWB.Load())},
      {"r", s.r},
      {"g", s.g},
      {"b", s.b},
      {"AutoExposure", static_cast<DWORD>(s.AutoExposure.Load())},
      {"AETarget", s.AETarget},
      {"ExposureTime", s.ExposureTime},
      {"AnalogGain", s.AnalogGain},
      {"Gamma", s.Gamma},
      {"Contrast", s.Contrast},
      {"EnableSaturation", static_cast<DWORD>(s.EnableSaturation.Load())},
      {"Saturation", s.Saturation},
      {"WhiteBlack", static_cast<DWORD>(s.WhiteBlack.Load())},
      {"VFlip", static_cast<DWORD>(s.VFlip.Load())},
      {"HFlip", static_cast<DWORD>(s.HFlip.Load())},
      {"Speed", s.Speed},
      {"HZ", static_cast<DWORD>(s.HZ.Load())},
      {"ParaTeam", s.ParaTeam},
      {"RgbBgrSwap", static_cast<DWORD>(s.RgbBgrSwap.Load())},
  };
}

// A record in which every field is in range and differs from its default.
CameraSettings Unusual() {
  // Most fields are set away from their defaults, so a load that touches them shows up. ParaTeam
  // stays 0, so loads use the base key.
  CameraSettings s;
  s.eVireoSize = 2;
  s.bAutoWB = 1;
  s.r = 11;
  s.g = 22;
  s.b = 33;
  s.AutoExposure = 0;
  s.AETarget = 150;
  s.ExposureTime = 1234;
  s.AnalogGain = 55;
  s.Gamma = 180;
  s.Contrast = 70;
  s.EnableSaturation = 0;
  s.Saturation = 200;
  s.WhiteBlack = 1;
  s.VFlip = 0;
  s.HFlip = 0;
  s.Speed = 1;
  s.HZ = 0;
  s.ParaTeam = 0;
  s.RgbBgrSwap = 0;
  return s;
}

// One value as read back raw: its registry type and at most 64 bytes of data.
struct StoredValue {
  DWORD type;
  std::vector<BYTE> data;
};
using KeyValues = std::map<std::string, StoredValue>;

bool KeyExists(LPCSTR name) {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

KeyValues Values(LPCSTR name) {
  KeyValues values;
  HKEY key = NULL;
  // A missing key gives an empty map rather than an error.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  // Enumeration runs by index until RegEnumValueA stops succeeding. That happens at the end of the
  // values, but also at a name too long for the buffer or data over 64 bytes.
  for (DWORD index = 0;; ++index) {
    char valueName[256];
    DWORD nameSize = sizeof(valueName);
    BYTE data[64];
    DWORD dataSize = sizeof(data);
    DWORD type = REG_NONE;
    if (RegEnumValueA(key, index, valueName, &nameSize, NULL, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    // Only the returned dataSize bytes are kept, so a 2-byte value stays 2 bytes long.
    values[valueName] = {type, std::vector<BYTE>(data, data + dataSize)};
  }
  RegCloseKey(key);
  return values;
}

// The group values of a key as DWORDs; a value that is not a 4-byte
// REG_DWORD shows up as a mismatch.
FieldValues Dwords(const KeyValues& values) {
  FieldValues dwords;
  for (const auto& [name, value] : values) {
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD)) << name;
    EXPECT_EQ(value.data.size(), 4u) << name;
    // A mismatch has already been reported above. Leaving it out of the map makes the map
    // comparison fail too.
    if (value.type != REG_DWORD || value.data.size() != 4) continue;
    // Bytes are joined little-endian, so {0x2C, 0x01, 0, 0} gives 300.
    dwords[name] = static_cast<DWORD>(value.data[0]) | static_cast<DWORD>(value.data[1]) << 8 |
                   static_cast<DWORD>(value.data[2]) << 16 |
                   static_cast<DWORD>(value.data[3]) << 24;
  }
  return dwords;
}

void SetValue(LPCSTR keyName, LPCSTR valueName, DWORD type, const std::vector<BYTE>& data) {
  HKEY key = NULL;
  DWORD disposition = 0;
  // A failing ASSERT_EQ returns from this helper only, not from the calling test.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, NULL, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, NULL, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, valueName, 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The little-endian layout REG_DWORD uses: 300 becomes {0x2C, 0x01, 0, 0}.
std::vector<BYTE> Le32(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

void SetDword(LPCSTR keyName, LPCSTR valueName, DWORD value) {
  SetValue(keyName, valueName, REG_DWORD, Le32(value));
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Clears every value from earlier tests or runs before each test.
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza "); }

  // Two stores over the same keys with different profiles. filter_ reads the gain from
  // "AnalogGain"; twain_ reads it from "Gain" and also stores "BGR".
  SettingsStore filter_{kFilterModuleProfile};
  SettingsStore twain_{kTwainModuleProfile};
};

TEST_F(SettingsStoreTest, EmptyRegistryGivesTheDefaultsAndCreatesTheEmptyBaseKey) {
  for (const SettingsStore* store : {&filter_, &twain_}) {
    SCOPED_TRACE(store == &filter_ ? "filter" : "twain");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza ");
    CameraSettings s = Unusual();
    // LoadNewRecord overwrites every one of Unusual's fields with its default. It also creates the
    // base key without writing any value into it.
    store->LoadNewRecord(s);

    const FieldValues defaults = {
        {"eVireoSize", 1},   {"bAutoWB", 0},      {"r", 105},        {"g", 64},
        {"b", 122},          {"AutoExposure", 1}, {"AETarget", 100}, {"ExposureTime", 300},
        {"AnalogGain", 20},  {"Gamma", 100},      {"Contrast", 30},  {"EnableSaturation", 1},
        {"Saturation", 100}, {"WhiteBlack", 0},   {"VFlip", 1},      {"HFlip", 1},
        {"Speed", 0},        {"HZ", 1},           {"ParaTeam", 0},   {"RgbBgrSwap", 1},
    };
    EXPECT_EQ(Fields(s), defaults);
    EXPECT_TRUE(KeyExists(kBase));
    EXPECT_THAT(Values(kBase), IsEmpty());
    EXPECT_FALSE(KeyExists(kGroupB));
  }
}

TEST_F(SettingsStoreTest, GammaAloneLoadsLimitedAndLeavesEveryOtherField) {
  // A stored Gamma of 5 is below the lower bound and loads as 10. Nothing else is stored, so every
  // other field keeps its value from Unusual.
  SetDword(kBase, "Gamma", 5);
  CameraSettings s = Unusual();
  filter_.LoadGroup(s);

  FieldValues expected = Fields(Unusual());
  expected["Gamma"] = 10;
  EXPECT_EQ(Fields(s), expected);
}

TEST_F(SettingsStoreTest, ParaTeamIsLimitedAndSelectsItsGroup) {
  struct Case {
    DWORD stored;
    DWORD group;
    LPCSTR key;
  };
  // ParaTeam values 9 and 0xFFFFFFFF are both limited to 3, group D; 2 stays group C. Contrast 77
  // in the group key must win over 5 in the base key, which shows the group key is the one read.
  const Case cases[] = {{9, 3, kGroupD}, {0xFFFFFFFF, 3, kGroupD}, {2, 2, kGroupC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza ");
    SetDword(kBase, "ParaTeam", c.stored);
    SetDword(c.key, "Contrast", 77);
    SetDword(kBase, "Contrast", 5);

    CameraSettings s;
    filter_.LoadNewRecord(s);
    EXPECT_EQ(static_cast<DWORD>(s.ParaTeam.Load()), c.group);
    EXPECT_EQ(s.Contrast.Load(), 77);
  }
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongTypeOrSizeAreIgnored) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Only a REG_DWORD of exactly 4 bytes is accepted. A string, a REG_QWORD, binary data, or a
  // dword of 2, 8 or 0 bytes leaves the field untouched.
  const Case cases[] = {
      {"string", REG_SZ, {'5', '0', 0}},
      {"8-byte number", REG_QWORD, {50, 0, 0, 0, 0, 0, 0, 0}},
      {"4 bytes of binary", REG_BINARY, {50, 0, 0, 0}},
      {"2-byte dword", REG_DWORD, {50, 0}},
      {"8-byte dword", REG_DWORD, {50, 0, 0, 0, 0, 0, 0, 0}},
      {"empty dword", REG_DWORD, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetValue(kBase, "Contrast", c.type, c.data);
    SetValue(kBase, "ParaTeam", c.type, c.data);
    CameraSettings s = Unusual();
    // With ParaTeam at 0, a rejected stored ParaTeam keeps group 0, so LoadGroup reads the base
    // key, where the bad Contrast sits.
    s.ParaTeam = 0;
    filter_.ReadParaTeam(s);
    filter_.LoadGroup(s);
    EXPECT_EQ(Fields(s), Fields(Unusual()));
  }
}

// Loaded values are limited by unsigned comparison: a stored negative number
// is a large one and ends up at the maximum.
TEST_F(SettingsStoreTest, OutOfRangeValuesAreLimitedToTheNearestBound) {
  struct Case {
    const char* value;
    DWORD stored;
    const char* field;
    DWORD loaded;
  };
  // eVireoSize 7 and 0xFFFFFFFF both load as 2, and Speed 2 loads as 1. bAutoWB 0x100 loads as 1,
  // a limit rather than a cut to the low byte. Saturation 0 and ExposureTime 4000 sit on their
  // bounds and load unchanged.
  const Case cases[] = {
      {"ExposureTime", 0, "ExposureTime", 1},
      {"ExposureTime", 5000, "ExposureTime", 4000},
      {"ExposureTime", 0xFFFFFFFF, "ExposureTime", 4000},
      {"AETarget", 20, "AETarget", 40},
      {"AETarget", 201, "AETarget", 200},
      {"eVireoSize", 7, "eVireoSize", 2},
      {"eVireoSize", 0xFFFFFFFF, "eVireoSize", 2},
      {"r", 256, "r", 255},
      {"Contrast", 0xFFFFFFFF, "Contrast", 100},
      {"Gamma", 251, "Gamma", 250},
      {"AnalogGain", 0, "AnalogGain", 1},
      {"AnalogGain", 81, "AnalogGain", 80},
      {"Speed", 2, "Speed", 1},
      {"HZ", 0xFFFFFFFF, "HZ", 1},
      {"bAutoWB", 0x100, "bAutoWB", 1},
      {"Saturation", 0, "Saturation", 0},
      {"ExposureTime", 4000, "ExposureTime", 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " = " << c.stored);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza ");
    SetDword(kBase, c.value, c.stored);
    CameraSettings s = Unusual();
    filter_.LoadGroup(s);
    FieldValues expected = Fields(Unusual());
    expected[c.field] = c.loaded;
    EXPECT_EQ(Fields(s), expected);
  }
}

TEST_F(SettingsStoreTest, ReadRegistryDwordAnswersTheCurrentValueUnlimitedWhenNothingIsStored) {
  SetDword(kBase, "Stored", 7);
  SetValue(kBase, "Text", REG_SZ, {'7', 0});
  HKEY key = NULL;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kBase, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The last argument is returned untouched when nothing usable is stored, even 9999 above the
  // maximum or 0 below the minimum. A stored 7 is limited to 8 by the range 8 to 10, and to 6 by
  // the range 1 to 6.
  EXPECT_EQ(SettingsStore::ReadRegistryDword(key, "Missing", 1, 10, 9999), 9999u);
  EXPECT_EQ(SettingsStore::ReadRegistryDword(key, "Text", 1, 10, 0), 0u);
  EXPECT_EQ(SettingsStore::ReadRegistryDword(key, "Stored", 1, 10, 3), 7u);
  EXPECT_EQ(SettingsStore::ReadRegistryDword(key, "Stored", 8, 10, 3), 8u);
  EXPECT_EQ(SettingsStore::ReadRegistryDword(key, "Stored", 1, 6, 3), 6u);
  RegCloseKey(key);
}

TEST_F(SettingsStoreTest, SavedGroupHoldsExactlyItsValuesAsFourByteDwords) {
  struct Case {
    const SettingsStore* store;
    bool withBgr;
  };
  for (const Case& c : {Case{&filter_, false}, Case{&twain_, true}}) {
    SCOPED_TRACE(c.withBgr ? "twain" : "filter");
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza ");
    CameraSettings s = Unusual();
    s.ParaTeam = 1;
    // Saving with ParaTeam 1 writes the record to the B key and only ParaTeam to the base key.
    c.store->SaveSettings(s);

    // AnalogGain is stored twice, under its own name and as "Gain", for 19 values; twain_ adds
    // "BGR" for 20. ParaTeam is not in the group key.
    FieldValues expected = {
        {"eVireoSize", 2},   {"bAutoWB", 1},      {"r", 11},         {"g", 22},
        {"b", 33},           {"AutoExposure", 0}, {"AETarget", 150}, {"ExposureTime", 1234},
        {"AnalogGain", 55},  {"Gamma", 180},      {"Contrast", 70},  {"EnableSaturation", 0},
        {"Saturation", 200}, {"WhiteBlack", 1},   {"VFlip", 0},      {"HFlip", 0},
        {"Gain", 55},        {"Speed", 1},        {"HZ", 0},
    };
    if (c.withBgr) expected["BGR"] = 0;
    const KeyValues stored = Values(kGroupB);
    EXPECT_EQ(stored.size(), c.withBgr ? 20u : 19u);
    EXPECT_EQ(Dwords(stored), expected);
    EXPECT_EQ(Dwords(Values(kBase)), (FieldValues{{"ParaTeam", 1}}));
  }
}

TEST_F(SettingsStoreTest, SavingGroupCWritesParaTeamAndTheCKeyOnly) {
  CameraSettings groupA = Unusual();
  filter_.SaveSettings(groupA);
  // The group 0 values are kept so the later group C save can be shown to change only ParaTeam in
  // the base key.
  const FieldValues baseBefore = Dwords(Values(kBase));
  ASSERT_EQ(baseBefore.at("Gamma"), 180u);

  // A default record apart from the three fields set here; saving it with ParaTeam 2 targets the C
  // key.
  CameraSettings groupC;
  groupC.ParaTeam = 2;
  groupC.Gamma = 120;
  groupC.ExposureTime = 777;
  filter_.SaveSettings(groupC);

  FieldValues baseExpected = baseBefore;
  baseExpected["ParaTeam"] = 2;
  EXPECT_EQ(Dwords(Values(kBase)), baseExpected);
  const FieldValues c = Dwords(Values(kGroupC));
  EXPECT_EQ(c.size(), 19u);
  EXPECT_EQ(c.at("Gamma"), 120u);
  EXPECT_EQ(c.at("ExposureTime"), 777u);
  EXPECT_FALSE(KeyExists(kGroupB));
  EXPECT_FALSE(KeyExists(kGroupD));

  // Loaded back, the record is the one saved.
  CameraSettings loaded;
  // LoadNewRecord reads ParaTeam 2 from the base key and then the C key, so every field matches
  // groupC.
  filter_.LoadNewRecord(loaded);
  EXPECT_EQ(Fields(loaded), Fields(groupC));
}

TEST_F(SettingsStoreTest, AnotherBaseKeyHoldsTheSameLayout) {
  // Only settingsKey changes, and the group names derive from it. The out-of-range index 9 maps to
  // the base name.
  ModuleProfile profile = kFilterModuleProfile;
  profile.settingsKey = "Software\\Arvenza \\Vireo\\sdk";
  const SettingsStore store(profile);
  EXPECT_STREQ(store.GroupKeyName(0), "Software\\Arvenza \\Vireo\\sdk");
  EXPECT_STREQ(store.GroupKeyName(3), "Software\\Arvenza \\Vireo\\sdkD");
  EXPECT_STREQ(store.GroupKeyName(9), "Software\\Arvenza \\Vireo\\sdk");

  CameraSettings groupD = Unusual();
  groupD.ParaTeam = 3;
  groupD.RgbBgrSwap = 1;  // the filter does not store it
  store.SaveSettings(groupD);
  EXPECT_EQ(Dwords(Values("Software\\Arvenza \\Vireo\\sdk")), (FieldValues{{"ParaTeam", 3}}));
  EXPECT_EQ(Values("Software\\Arvenza \\Vireo\\sdkD").size(), 19u);
  // The modules' keys are untouched.
  EXPECT_FALSE(KeyExists(kBase));
  EXPECT_FALSE(KeyExists(kGroupD));

  CameraSettings loaded;
  store.LoadNewRecord(loaded);
  EXPECT_EQ(Fields(loaded), Fields(groupD));
}

// Both modules share one gain. The filter save writes "Gain", which twain_ reads, and the twain_
// save writes "AnalogGain", which the filter reads.
TEST_F(SettingsStoreTest, EachModuleLoadsTheGainTheOtherSaved) {
  CameraSettings saved;
  saved.AnalogGain = 33;
  filter_.SaveSettings(saved);
  CameraSettings twainRecord;
  twain_.LoadNewRecord(twainRecord);
  EXPECT_EQ(twainRecord.AnalogGain.Load(), 33);

  twainRecord.AnalogGain = 44;
  twainRecord.RgbBgrSwap = 0;
  twain_.SaveSettings(twainRecord);
  CameraSettings filterRecord;
  filter_.LoadNewRecord(filterRecord);
  EXPECT_EQ(filterRecord.AnalogGain.Load(), 44);
  // "BGR" belongs to the TWAIN module alone.
  EXPECT_EQ(filterRecord.RgbBgrSwap.Load(), 1);
  CameraSettings twainAgain;
  twain_.LoadNewRecord(twainAgain);
  EXPECT_EQ(twainAgain.RgbBgrSwap.Load(), 0);
}

TEST_F(SettingsStoreTest, EachModuleLoadsItsOwnGainValueName) {
  // Two different values are stored under the two names, so each store shows which name it reads:
  // 10 for the filter, 70 for twain_.
  SetDword(kBase, "AnalogGain", 10);
  SetDword(kBase, "Gain", 70);
  CameraSettings filterRecord;
  filter_.LoadGroup(filterRecord);
  CameraSettings twainRecord;
  twain_.LoadGroup(twainRecord);
  EXPECT_EQ(filterRecord.AnalogGain.Load(), 10);
  EXPECT_EQ(twainRecord.AnalogGain.Load(), 70);
}

// Switching to a group that was never saved creates its key and keeps the
// record as it was; nothing of the previous group is saved.
TEST_F(SettingsStoreTest, LoadingAnUnsavedGroupCreatesItsKeyAndKeepsTheRecord) {
  CameraSettings s = Unusual();
  s.ParaTeam = 3;
  // Loading group 3 with nothing stored creates an empty D key and changes no field. The base key
  // stays empty, since loading writes no ParaTeam.
  filter_.LoadGroup(s);
  CameraSettings expected = Unusual();
  expected.ParaTeam = 3;
  EXPECT_EQ(Fields(s), Fields(expected));
  EXPECT_TRUE(KeyExists(kGroupD));
  EXPECT_THAT(Values(kGroupD), IsEmpty());
  EXPECT_THAT(Values(kBase), IsEmpty());
}

}  // namespace
