/*
 * Builds the source's fixed set of capability rows and answers DG_CONTROL/DAT_CAPABILITY requests
 * from them. Rows() describes each row as byte vectors. Create() lays each row's items, default
 * and current value side by side in one storage block and points a CapabilityEntry at them.
 * Handle() finds the row and checks the requested operation against its support bits. It then
 * either builds a new global-memory container or, for MSG_SET, copies an accepted value into the
 * current slot. Values are held natively (16-bit words, floats, float quadruples, 34-byte strings)
 * and converted to TWAIN's layouts, with TW_FIX32 for floats, only when a container is written or
 * read.
 */
#include "twain/capability_table.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "twain.h"

namespace vireo::twain {

// Scales by 65536 and adds one half before the cast truncates; the high 16 bits become Whole and
// the low 16 bits Frac. For 8.5 that gives 557056, so Whole is 8 and Frac 0; 1.5 gives 98304,
// Whole 1 and Frac 0x8000.
TW_FIX32 FloatToFix32(float value) {
  const TW_INT32 v = static_cast<TW_INT32>(static_cast<double>(value) * 65536.0 + 0.5);
  TW_FIX32 fix;
  fix.Whole = static_cast<TW_INT16>(v >> 16);
  fix.Frac = static_cast<TW_UINT16>(v & 0xFFFF);
  return fix;
}

// Whole is signed and Frac always adds a positive fraction, so Whole -2 with Frac 0x8000 reads
// back as -1.5.
float Fix32ToFloat(TW_FIX32 fix) {
  return static_cast<float>(fix.Whole) + static_cast<float>(fix.Frac) / 65536.0f;
}

}  // namespace vireo::twain

namespace {

using vireo::twain::Fix32ToFloat;
using vireo::twain::FloatToFix32;

// Every row can at least be read; kReadWrite rows also accept MSG_SET and MSG_RESET, which Handle
// checks through SupportBitFor.
constexpr TW_UINT32 kReadOnly = TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT;
constexpr TW_UINT32 kReadWrite = kReadOnly | TWQC_SET | TWQC_RESET;

// Held size of one value of `itemType` (also its size in containers).
DWORD ItemSize(TW_UINT16 itemType) {
  // A zero size means the type is not held; every row Rows() builds uses one of the types listed
  // here. Frames take four 4-byte floats and strings the 34 bytes of a TW_STR32.
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
      return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return 4;
    case TWTY_FRAME:
      return 16;
    case TWTY_STR32:
      return 34;
    default:
      return 0;
  }
}

// A row before it is laid out in the table's storage: its values as bytes.
struct RowSpec {
  TW_UINT16 cap;
  TW_UINT16 itemType;
  // getContainer is the container MSG_GET answers with; valueContainer is the one for
  // MSG_GETCURRENT, MSG_GETDEFAULT and MSG_RESET.
  TW_UINT16 getContainer;
  TW_UINT16 valueContainer;
  TW_UINT32 support;
  std::vector<BYTE> items;
  std::vector<BYTE> value;  // default and current alike at first
  // itemCount counts items, not bytes; valueCount counts held values, 1 for every row except
  // CAP_SUPPORTEDCAPS.
  TW_UINT32 itemCount;
  TW_UINT32 valueCount;
};

void Append(std::vector<BYTE>& bytes, const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

// Keeps only the low 16 bits, so -1 is held as 0xFFFF, as CAP_XFERCOUNT's item and default are.
void AppendWord(std::vector<BYTE>& bytes, int value) {
  const WORD word = static_cast<WORD>(value);
  Append(bytes, &word, sizeof word);
}

void AppendFloat(std::vector<BYTE>& bytes, float value) {
  Append(bytes, &value, sizeof value);
}

// A row of 16-bit values answered as `container` for MSG_GET and as a TW_ONEVALUE for the current
// and default value, which start equal.
RowSpec Words(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT16 container, TW_UINT32 support,
              std::initializer_list<int> items, int value) {
  RowSpec row{cap, itemType, container, TWON_ONEVALUE, support, {}, {}, 0, 1};
  for (int item : items) AppendWord(row.items, item);
  row.itemCount = static_cast<TW_UINT32>(items.size());
  AppendWord(row.value, value);
  return row;
}

// Like Words for TWTY_FIX32 rows, holding the values as native floats; for TWON_RANGE rows the
// three items are minimum, maximum and step in that order, as Range() reads them.
RowSpec Floats(TW_UINT16 cap, TW_UINT16 container, TW_UINT32 support,
               std::initializer_list<float> items, float value) {
  RowSpec row{cap, TWTY_FIX32, container, TWON_ONEVALUE, support, {}, {}, 0, 1};
  for (float item : items) AppendFloat(row.items, item);
  row.itemCount = static_cast<TW_UINT32>(items.size());
  AppendFloat(row.value, value);
  return row;
}

// The 34-byte field is zeroed first and at most 32 characters are copied, so the held string is
// always terminated even when `text` is longer.
void AppendString(std::vector<BYTE>& bytes, const char* text) {
  char field[34] = {};
  std::strncpy(field, text, 32);
  Append(bytes, field, sizeof field);
}

// The frame of ICAP_FRAMES: a letter page on its side, in inches. The
// bottom edge is ours to choose; the page's short side is the natural one.
constexpr float kFrameTop = 0.0f, kFrameLeft = 0.0f, kFrameRight = 11.0f, kFrameBottom = 8.5f;

// Builds the rows in the order Find scans them; CAP_SUPPORTEDCAPS must stay first because its list
// is filled from the finished vector at the end.
std::vector<RowSpec> Rows() {
  std::vector<RowSpec> rows;
  // Left empty here: its items and value are filled once every other row exists.
  RowSpec supported{
      CAP_SUPPORTEDCAPS, TWTY_UINT16, TWON_ARRAY, TWON_ARRAY, kReadOnly, {}, {}, 0, 0};
  rows.push_back(std::move(supported));
  rows.push_back(Words(ICAP_PIXELFLAVOR, TWTY_UINT16, TWON_ENUMERATION, kReadWrite,
                       {TWPF_CHOCOLATE, TWPF_VANILLA}, TWPF_CHOCOLATE));
  rows.push_back(Words(ICAP_XFERMECH, TWTY_UINT16, TWON_ENUMERATION, kReadWrite,
                       {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, TWSX_NATIVE));
  rows.push_back(Words(ICAP_PLANARCHUNKY, TWTY_UINT16, TWON_ENUMERATION, kReadOnly, {TWPC_CHUNKY},
                       TWPC_CHUNKY));
  rows.push_back(
      Words(ICAP_COMPRESSION, TWTY_UINT16, TWON_ENUMERATION, kReadWrite, {TWCP_NONE}, TWCP_NONE));
  rows.push_back(Floats(ICAP_PHYSICALWIDTH, TWON_ONEVALUE, kReadOnly, {8.5f}, 8.5f));
  rows.push_back(Floats(ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, kReadOnly, {11.0f}, 11.0f));
  rows.push_back(Floats(ICAP_MINIMUMHEIGHT, TWON_ONEVALUE, kReadOnly, {1.0f}, 1.0f));
  rows.push_back(Floats(ICAP_MINIMUMWIDTH, TWON_ONEVALUE, kReadOnly, {1.0f}, 1.0f));
  rows.push_back(Words(ICAP_UNITS, TWTY_UINT16, TWON_ENUMERATION, kReadWrite,
                       {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, TWUN_INCHES));
  // Boolean rows list both values so that either one matches an item on MSG_SET for read-write
  // rows; the last argument is the starting value.
  rows.push_back(Words(CAP_DEVICEONLINE, TWTY_BOOL, TWON_ONEVALUE, kReadOnly, {1, 0}, 1));
  rows.push_back(Words(CAP_AUTOFEED, TWTY_BOOL, TWON_ONEVALUE, kReadOnly, {1, 0}, 0));
  rows.push_back(Words(CAP_FEEDERLOADED, TWTY_BOOL, TWON_ONEVALUE, kReadOnly, {0, 1}, 0));
  rows.push_back(Words(ICAP_AUTOBRIGHT, TWTY_BOOL, TWON_ONEVALUE, kReadWrite, {1, 0}, 0));
  rows.push_back(
      Floats(ICAP_BRIGHTNESS, TWON_RANGE, kReadWrite, {-1000.0f, 1000.0f, 1000.0f}, 0.0f));
  rows.push_back(Floats(ICAP_CONTRAST, TWON_RANGE, kReadWrite, {-1000.0f, 1000.0f, 1000.0f}, 0.0f));
  rows.push_back(Floats(ICAP_HIGHLIGHT, TWON_RANGE, kReadWrite, {0.0f, 255.0f, 1.0f}, 128.0f));
  rows.push_back(
      Words(ICAP_ORIENTATION, TWTY_UINT16, TWON_ENUMERATION, kReadWrite, {TWOR_ROT0}, TWOR_ROT0));
  rows.push_back(Floats(ICAP_SHADOW, TWON_RANGE, kReadWrite, {0.0f, 255.0f, 1.0f}, 128.0f));
  rows.push_back(Words(ICAP_BITDEPTH, TWTY_UINT16, TWON_ENUMERATION, kReadWrite, {24}, 24));
  // The list repeats TWPT_RGB; IndexOf reports the first match, so the enumeration's current and
  // default index are both 0.
  rows.push_back(Words(ICAP_PIXELTYPE, TWTY_UINT16, TWON_ENUMERATION, kReadWrite,
                       {TWPT_RGB, TWPT_RGB}, TWPT_RGB));
  rows.push_back(Words(ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWON_ENUMERATION, kReadWrite,
                       {TWBR_THRESHOLD, TWBR_HALFTONE, TWBR_DIFFUSION}, TWBR_THRESHOLD));
  rows.push_back(Words(ICAP_BITORDER, TWTY_UINT16, TWON_ENUMERATION, kReadOnly,
                       {TWBO_MSBFIRST, TWBO_LSBFIRST}, TWBO_MSBFIRST));
  {
    // Built by hand, so itemCount 2 and valueCount 1 are given directly instead of counted by a
    // helper.
    RowSpec halftones{
        ICAP_HALFTONES, TWTY_STR32, TWON_ENUMERATION, TWON_ONEVALUE, kReadWrite, {}, {}, 2, 1};
    AppendString(halftones.items, "FLOYD/STEINBURG");
    AppendString(halftones.items, "ORDERED");
    AppendString(halftones.value, "FLOYD/STEINBURG");
    rows.push_back(std::move(halftones));
  }
  rows.push_back(Floats(ICAP_THRESHOLD, TWON_RANGE, kReadWrite, {0.0f, 255.0f, 1.0f}, 128.0f));
  {
    // The one frame is both the only item and the starting value, held as top, left, right, bottom
    // in the order PutItem and GetItem expect.
    RowSpec frames{ICAP_FRAMES, TWTY_FRAME, TWON_ONEVALUE, TWON_ONEVALUE, kReadWrite, {}, {}, 1, 1};
    for (float edge : {kFrameTop, kFrameLeft, kFrameRight, kFrameBottom}) {
      AppendFloat(frames.items, edge);
      AppendFloat(frames.value, edge);
    }
    rows.push_back(std::move(frames));
  }
  rows.push_back(Words(ICAP_MAXFRAMES, TWTY_UINT16, TWON_ONEVALUE, kReadOnly, {1}, 1));
  rows.push_back(Floats(ICAP_XNATIVERESOLUTION, TWON_ONEVALUE, kReadOnly, {100.0f}, 100.0f));
  rows.push_back(Floats(ICAP_YNATIVERESOLUTION, TWON_ONEVALUE, kReadOnly, {100.0f}, 100.0f));
  {
    // Starts from Words with -1 as the only item, then adds 1 to 25, so itemCount is set to the
    // full 26 by hand.
    RowSpec count = Words(CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, kReadWrite, {-1}, -1);
    for (int n = 1; n <= 25; ++n) AppendWord(count.items, n);
    count.itemCount = 26;
    rows.push_back(std::move(count));
  }
  rows.push_back(
      Words(ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWON_ENUMERATION, kReadWrite, {TWFF_BMP}, TWFF_BMP));
  rows.push_back(Words(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, TWON_ONEVALUE, kReadWrite, {0, 1}, 0));
  rows.push_back(Words(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, kReadWrite, {1, 0}, 1));
  rows.push_back(Words(CAP_UICONTROLLABLE, TWTY_BOOL, TWON_ONEVALUE, kReadOnly, {1, 0}, 1));
  rows.push_back(Words(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWON_ENUMERATION, kReadWrite,
                       {TWSS_USLETTER}, TWSS_USLETTER));

  // CAP_SUPPORTEDCAPS lists every row, itself first, in table order.
  RowSpec& list = rows.front();
  // Runs over the finished vector, so the first listed capability is CAP_SUPPORTEDCAPS itself and
  // every row above is listed in table order.
  for (const RowSpec& row : rows) AppendWord(list.items, row.cap);
  list.itemCount = static_cast<TW_UINT32>(rows.size());
  // The current and default value are the whole list, held as an array of valueCount words.
  list.value = list.items;
  list.valueCount = list.itemCount;
  return rows;
}

// ------------------------------------------------------------ containers

// Reads and writes at byte offsets: containers are packed and the blocks
// applications hand over need not be aligned.
template <typename T>
void Put(BYTE* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

template <typename T>
T Get(const BYTE* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// One held item in its container form: 16-bit values as they are, floats as
// TW_FIX32, frames as four TW_FIX32 Left, Top, Right, Bottom, strings as is.
void PutItem(BYTE* at, TW_UINT16 itemType, const BYTE* held) {
  // Other types (16-bit words and strings) are copied byte for byte, ItemSize bytes each.
  switch (itemType) {
    case TWTY_FIX32:
      Put(at, FloatToFix32(Get<float>(held)));
      break;
    case TWTY_FRAME: {
      // The held order top, left, right, bottom is rearranged into TW_FRAME's Left, Top, Right,
      // Bottom; for the ICAP_FRAMES row that gives Left 0, Top 0, Right 11, Bottom 8.5.
      const float top = Get<float>(held), left = Get<float>(held + 4);
      const float right = Get<float>(held + 8), bottom = Get<float>(held + 12);
      TW_FRAME frame{FloatToFix32(left), FloatToFix32(top), FloatToFix32(right),
                     FloatToFix32(bottom)};
      Put(at, frame);
      break;
    }
    default:
      std::memcpy(at, held, ItemSize(itemType));
      break;
  }
}

// The reverse of PutItem, for a value an application sets.
void GetItem(BYTE* held, TW_UINT16 itemType, const BYTE* at) {
  switch (itemType) {
    case TWTY_FIX32:
      // A value set as TW_FIX32 is held as its float, so it matches a held item only when both
      // stand for exactly the same float.
      Put(held, Fix32ToFloat(Get<TW_FIX32>(at)));
      break;
    case TWTY_FRAME: {
      const TW_FRAME frame = Get<TW_FRAME>(at);
      Put(held, Fix32ToFloat(frame.Top));
      Put(held + 4, Fix32ToFloat(frame.Left));
      Put(held + 8, Fix32ToFloat(frame.Right));
      Put(held + 12, Fix32ToFloat(frame.Bottom));
      break;
    }
    case TWTY_STR32:
      // The held field is cleared and at most 32 bytes are taken, stopping at the first zero, so
      // the application's string need not be terminated within its field.
      std::memset(held, 0, 34);
      for (int i = 0; i < 32 && at[i] != 0; ++i) held[i] = at[i];
      break;
    default:
      std::memcpy(held, at, ItemSize(itemType));
      break;
  }
}

// Equality of two held values: floats by value, strings as text, the rest
// bytewise.
bool SameItem(TW_UINT16 itemType, const BYTE* a, const BYTE* b) {
  switch (itemType) {
    case TWTY_FIX32:
      return Get<float>(a) == Get<float>(b);
    case TWTY_FRAME:
      for (int i = 0; i < 4; ++i) {
        if (Get<float>(a + 4 * i) != Get<float>(b + 4 * i)) return false;
      }
      return true;
    case TWTY_STR32:
      // strncmp stops at the terminator, so bytes after it in the 34-byte fields do not affect the
      // result.
      return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), 34) ==
             0;
    default:
      return std::memcmp(a, b, ItemSize(itemType)) == 0;
  }
}

// Position of `value` among the row's items, and 0 when it is not among them, which is also the
// index of the first item.
TW_UINT32 IndexOf(const CapabilityEntry& row, const BYTE* value) {
  const DWORD size = ItemSize(row.ItemType);
  for (TW_UINT32 i = 0; i < row.ItemCount; ++i) {
    if (SameItem(row.ItemType, row.Items + i * size, value)) return i;
  }
  return 0;
}

// A new movable block of `bytes`, filled by `fill`, unlocked; null when it
// cannot be had.
template <typename Fill>
HGLOBAL NewContainer(SIZE_T bytes, Fill&& fill) {
  // GHND makes the block movable and zero-filled, so bytes `fill` does not write stay zero.
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  if (block == NULL) return NULL;
  BYTE* at = static_cast<BYTE*>(GlobalLock(block));
  if (at == NULL) {
    GlobalFree(block);
    return NULL;
  }
  fill(at);
  GlobalUnlock(block);
  return block;
}

// A TW_ONEVALUE of one held value (16-bit values zero-extended to the
// 32-bit Item).
HGLOBAL OneValue(TW_UINT16 itemType, const BYTE* held) {
  // The container is the 2-byte type followed by the item; a 16-bit value fills the whole 32-bit
  // Item, so TWTY_UINT16 takes 2 + 4 = 8 bytes, matching size + 6.
  const DWORD size = ItemSize(itemType);
  return NewContainer(size + 6, [&](BYTE* at) {
    Put(at, itemType);
    if (size == 2) {
      Put<TW_UINT32>(at + 2, Get<TW_UINT16>(held));
    } else {
      PutItem(at + 2, itemType, held);
    }
  });
}

// Layout is ItemType, then NumItems, then the items one after another at their ItemSize, each
// converted by PutItem.
HGLOBAL Array(TW_UINT16 itemType, const BYTE* held, TW_UINT32 count) {
  const DWORD size = ItemSize(itemType);
  return NewContainer(static_cast<SIZE_T>(size) * count + 7, [&](BYTE* at) {
    Put(at, itemType);
    Put<TW_UINT32>(at + 2, count);
    for (TW_UINT32 i = 0; i < count; ++i) PutItem(at + 6 + i * size, itemType, held + i * size);
  });
}

HGLOBAL Enumeration(const CapabilityEntry& row) {
  const DWORD size = ItemSize(row.ItemType);
  // ItemType, NumItems, CurrentIndex and DefaultIndex sit at offsets 0, 2, 6 and 10, the item list
  // from offset 14; the indexes are found by value, so a value not among the items reports index
  // 0.
  return NewContainer(static_cast<SIZE_T>(size) * row.ItemCount + 15, [&](BYTE* at) {
    Put(at, row.ItemType);
    Put<TW_UINT32>(at + 2, row.ItemCount);
    Put<TW_UINT32>(at + 6, IndexOf(row, row.CurrentValue));
    Put<TW_UINT32>(at + 10, IndexOf(row, row.DefaultValue));
    for (TW_UINT32 i = 0; i < row.ItemCount; ++i) {
      PutItem(at + 14 + i * size, row.ItemType, row.Items + i * size);
    }
  });
}

// Every range row holds floats: minimum, maximum and step are its three items.
HGLOBAL Range(const CapabilityEntry& row) {
  // TW_RANGE is the type followed by five 4-byte fields, minimum, maximum, step, default and
  // current: 2 + 5 * 4 = 22 bytes.
  return NewContainer(22, [&](BYTE* at) {
    Put(at, row.ItemType);
    const BYTE* values[5] = {row.Items, row.Items + 4, row.Items + 8, row.DefaultValue,
                             row.CurrentValue};
    for (int i = 0; i < 5; ++i) PutItem(at + 2 + 4 * i, row.ItemType, values[i]);
  });
}

// MSG_GETCURRENT, MSG_GETDEFAULT and MSG_RESET answer with the row's value
// container.
HGLOBAL ValueContainer(const CapabilityEntry& row, const BYTE* value, TW_UINT32 count) {
  // Only CAP_SUPPORTEDCAPS uses an array here; every other row gets a TW_ONEVALUE of its first
  // held value.
  if (row.ValueContainer == TWON_ARRAY) return Array(row.ItemType, value, count);
  return OneValue(row.ItemType, value);
}

HGLOBAL GetContainer(const CapabilityEntry& row) {
  // TWON_ONEVALUE rows, and any container not listed, answer with the current value.
  switch (row.GetContainer) {
    case TWON_ENUMERATION:
      return Enumeration(row);
    case TWON_ARRAY:
      return Array(row.ItemType, row.Items, row.ItemCount);
    case TWON_RANGE:
      return Range(row);
    default:
      return OneValue(row.ItemType, row.CurrentValue);
  }
}

// 0 marks a message with no support bit, which Handle treats as unsupported; MSG_QUERYSUPPORT is
// dealt with before this is asked.
TW_UINT32 SupportBitFor(TW_UINT16 msg) {
  switch (msg) {
    case MSG_GET:
      return TWQC_GET;
    case MSG_GETCURRENT:
      return TWQC_GETCURRENT;
    case MSG_GETDEFAULT:
      return TWQC_GETDEFAULT;
    case MSG_SET:
      return TWQC_SET;
    case MSG_RESET:
      return TWQC_RESET;
    default:
      return 0;
  }
}

}  // namespace

// A failure to allocate the table, the rows or the storage returns null instead of throwing.
std::unique_ptr<CCapabilityTable> CCapabilityTable::Create() {
  std::unique_ptr<CCapabilityTable> table(new (std::nothrow) CCapabilityTable);
  if (!table) return nullptr;
  std::vector<RowSpec> rows;
  try {
    rows = Rows();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  size_t bytes = 0;
  // Each row needs its items once and its value twice, default and current; a 16-bit enumeration
  // of three items, for example, takes 6 + 2 * 2 = 10 bytes.
  for (const RowSpec& row : rows) bytes += row.items.size() + 2 * row.value.size();
  table->storage_.reset(new (std::nothrow) BYTE[bytes]);
  if (!table->storage_) return nullptr;

  BYTE* at = table->storage_.get();
  // Rows beyond kSlots would be left out; slots without a row stay zeroed with Items null, which
  // Find skips.
  for (size_t i = 0; i < rows.size() && i < kSlots; ++i) {
    const RowSpec& row = rows[i];
    CapabilityEntry& entry = table->entries_[i];
    entry.Cap = row.cap;
    entry.ItemType = row.itemType;
    entry.GetContainer = row.getContainer;
    entry.ValueContainer = row.valueContainer;
    entry.Support = row.support;
    entry.ItemCount = row.itemCount;
    // Items, default and current value of each row lie back to back in storage_, so the entries
    // hold raw pointers that are valid only while storage_ lives.
    entry.Items = at;
    std::memcpy(at, row.items.data(), row.items.size());
    at += row.items.size();
    entry.DefaultCount = row.valueCount;
    entry.DefaultValue = at;
    std::memcpy(at, row.value.data(), row.value.size());
    at += row.value.size();
    entry.CurrentCount = row.valueCount;
    entry.CurrentValue = at;
    std::memcpy(at, row.value.data(), row.value.size());
    at += row.value.size();
  }
  return table;
}

CCapabilityTable::~CCapabilityTable() = default;

// Linear search in table order; the first row with the capability is returned.
const CapabilityEntry* CCapabilityTable::Find(TW_UINT16 cap) const {
  for (const CapabilityEntry& entry : entries_) {
    // Empty slots (Items null) never match, whatever is asked for.
    if (entry.Items != nullptr && entry.Cap == cap) return &entry;
  }
  return nullptr;
}

TW_UINT16 CCapabilityTable::Handle(TW_UINT16 msg, TW_MEMREF capability, TW_UINT16& conditionCode,
                                   bool oldApplication) {
  // Capability errors above TWCC_BADDEST are unknown to old applications.
  auto finish = [&](TW_UINT16 result) {
    // Applied to every failure return; success paths return directly with TWCC_SUCCESS.
    if (oldApplication && conditionCode > TWCC_BADDEST) conditionCode = TWCC_BADCAP;
    return result;
  };
  if (capability == nullptr) {
    conditionCode = TWCC_BADVALUE;
    return finish(TWRC_FAILURE);
  }
  TW_CAPABILITY request;
  // Copied out because the caller's TW_CAPABILITY may be unaligned; the answer is copied back in
  // one piece at the end.
  std::memcpy(&request, capability, sizeof request);

  // The failure code both for a capability not in the table and for a message with no support bit.
  conditionCode = TWCC_CAPUNSUPPORTED;
  CapabilityEntry* row = const_cast<CapabilityEntry*>(Find(request.Cap));
  if (row == nullptr) return finish(TWRC_FAILURE);

  // MSG_QUERYSUPPORT is always allowed. Other messages need their bit in Support, else they fail
  // with TWCC_CAPBADOPERATION, for example MSG_SET on the read-only ICAP_PHYSICALWIDTH row.
  if (msg != MSG_QUERYSUPPORT) {
    const TW_UINT32 bit = SupportBitFor(msg);
    if (bit == 0) return finish(TWRC_FAILURE);
    if ((row->Support & bit) == 0) {
      conditionCode = TWCC_CAPBADOPERATION;
      return finish(TWRC_FAILURE);
    }
  }

  const DWORD size = ItemSize(row->ItemType);
  HGLOBAL answer = NULL;
  TW_UINT16 conType = 0;
  switch (msg) {
    case MSG_GET:
      answer = GetContainer(*row);
      conType = row->GetContainer;
      break;
    case MSG_GETCURRENT:
      answer = ValueContainer(*row, row->CurrentValue, row->CurrentCount);
      conType = row->ValueContainer;
      break;
    case MSG_RESET:
      // The current value is cleared and then overwritten with the default, CurrentCount values of
      // ItemSize bytes each; the reset row then answers exactly like MSG_GETDEFAULT.
      std::memset(row->CurrentValue, 0, static_cast<size_t>(size) * row->CurrentCount);
      std::memcpy(row->CurrentValue, row->DefaultValue,
                  static_cast<size_t>(size) * row->CurrentCount);
      [[fallthrough]];
    case MSG_GETDEFAULT:
      answer = ValueContainer(*row, row->DefaultValue, row->DefaultCount);
      conType = row->ValueContainer;
      break;
    case MSG_QUERYSUPPORT: {
      const TW_UINT32 support = row->Support;
      // The answer is a TW_ONEVALUE of type TWTY_UINT32 holding the row's support bits.
      answer = NewContainer(10, [&](BYTE* at) {
        Put<TW_UINT16>(at, TWTY_UINT32);
        Put(at + 2, support);
      });
      conType = TWON_ONEVALUE;
      break;
    }
    case MSG_SET: {
      conditionCode = TWCC_BADVALUE;
      // The application's container: only what the block really holds is
      // read, so a short or foreign block is refused, not over-read.
      if (request.hContainer == NULL || GlobalSize(request.hContainer) < 2 + size) {
        return finish(TWRC_FAILURE);
      }
      const BYTE* at = static_cast<const BYTE*>(GlobalLock(request.hContainer));
      if (at == nullptr) return finish(TWRC_FAILURE);
      // Whatever ConType the application names, the block is read as a TW_ONEVALUE: the item type
      // at offset 0 and the item from offset 2.
      const TW_UINT16 itemType = Get<TW_UINT16>(at);
      BYTE value[34] = {};
      // A 16-bit item is taken from the first two bytes of the 32-bit Item. `value` has room for
      // the largest held item, a 34-byte string.
      if (itemType == row->ItemType) GetItem(value, row->ItemType, at + 2);
      GlobalUnlock(request.hContainer);
      // A type other than the row's is refused with TWCC_BADVALUE, after the block has been
      // unlocked.
      if (itemType != row->ItemType) return finish(TWRC_FAILURE);
      // Only a value equal to one of the row's items is kept, and only the first held value is
      // replaced; CAP_XFERCOUNT, for example, accepts -1 and 1 to 25 and refuses 26.
      for (TW_UINT32 i = 0; i < row->ItemCount; ++i) {
        if (SameItem(row->ItemType, row->Items + i * size, value)) {
          std::memcpy(row->CurrentValue, value, size);
          // A successful MSG_SET returns no container: the caller's TW_CAPABILITY is left as it
          // came.
          conditionCode = TWCC_SUCCESS;
          return TWRC_SUCCESS;
        }
      }
      return finish(TWRC_FAILURE);
    }
  }
  // Every answering message reaches here; a null block means the allocation or lock in
  // NewContainer failed.
  if (answer == NULL) {
    conditionCode = TWCC_LOWMEMORY;
    return finish(TWRC_FAILURE);
  }
  // The new block goes back to the application in hContainer; the table keeps no handle to it.
  request.ConType = conType;
  request.hContainer = answer;
  std::memcpy(capability, &request, sizeof request);
  conditionCode = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}
