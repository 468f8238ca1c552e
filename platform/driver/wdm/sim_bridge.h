// The simulated camera as the driver's front sees it: plain functions and
// opaque handles, so the kernel-mode front needs no C++ runtime header (the
// driver kit's headers and the Windows headers the runtime pulls in do not
// mix in one unit).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SimBridgeFile SimBridgeFile;
typedef struct SimBridgeRead SimBridgeRead;

// Called once per queued read, from any thread; error is a Win32 code.
typedef void (*SimReadDone)(void* context, uint32_t error, uint32_t bytes);

int SimBridgeStart(void);
void SimBridgeStop(void);
void SimBridgeUnplug(void);
void SimBridgeReplug(void);

SimBridgeFile* SimBridgeOpen(uint32_t* error);
// Cancels the file's reads (they complete, aborted, before this returns).
void SimBridgeCancelAll(SimBridgeFile* file);
void SimBridgeClose(SimBridgeFile* file);
uint32_t SimBridgeControl(SimBridgeFile* file, uint32_t code, const void* in, uint32_t inLength,
                          void* out, uint32_t outLength, uint32_t* returned);

// Queues a read into buffer. On success returns a handle (valid until
// SimBridgeReleaseRead) and `done` runs later, exactly once; on failure
// returns null with *error set and `done` never runs.
SimBridgeRead* SimBridgeQueueRead(SimBridgeFile* file, void* buffer, uint32_t length,
                                  SimReadDone done, void* context, uint32_t* error);
// Cancels one read; its `done` has run when this returns.
void SimBridgeCancelRead(SimBridgeFile* file, SimBridgeRead* read);
void SimBridgeReleaseRead(SimBridgeRead* read);

#ifdef __cplusplus
}
#endif
