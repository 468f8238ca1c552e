// The manager module of vireo-wintwain: a twain_32.dll that only takes the
// notifications a source sends through DSM_Entry (DG_CONTROL / DAT_NULL)
// and keeps them for the client, which talks to the source's DS_Entry
// itself.
#include <windows.h>

#include "twain.h"

namespace {

constexpr int kMaxNotifications = 64;

SRWLOCK g_lock = SRWLOCK_INIT;
TW_UINT16 g_messages[kMaxNotifications];
TW_UINT32 g_sources[kMaxNotifications];
int g_count = 0;

}  // namespace

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG,
                               TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  if (DG != DG_CONTROL || DAT != DAT_NULL || pOrigin == nullptr || pDest == nullptr) {
    return TWRC_FAILURE;
  }
  TW_UINT32 source = 0;
  CopyMemory(&source, pOrigin, sizeof source);
  AcquireSRWLockExclusive(&g_lock);
  if (g_count < kMaxNotifications) {
    g_messages[g_count] = MSG;
    g_sources[g_count] = source;
    ++g_count;
  }
  ReleaseSRWLockExclusive(&g_lock);
  return TWRC_SUCCESS;
}

// Copies up to `room` notifications (message and the sending source's Id)
// received so far and returns how many there were in all.
extern "C" int VireoManagerNotifications(TW_UINT16* messages, TW_UINT32* sources, int room) {
  AcquireSRWLockShared(&g_lock);
  const int count = g_count;
  for (int i = 0; i < count && i < room; ++i) {
    messages[i] = g_messages[i];
    sources[i] = g_sources[i];
  }
  ReleaseSRWLockShared(&g_lock);
  return count;
}
