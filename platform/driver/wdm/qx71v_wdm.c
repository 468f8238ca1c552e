// The simulated camera as a Windows kernel-mode driver, for hosts that run
// drivers in a user-mode process (Wine's ntoskrnl emulation): the same
// camera model as the platform's Linux build, behind "\Device\Qx71v0" with
// the symbolic link "\DosDevices\qx71v-0". Control requests are answered
// synchronously; bulk reads stay pending until the camera's producer thread
// completes them at the sensor's pace, and can be cancelled.
#include <ddk/wdm.h>

#include "sim_bridge.h"
#include "sim_control_ioctl.h"

// Win32 error codes the camera model answers with (winerror.h values).
enum {
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorInvalidParameter = 87,
  kErrorOperationAborted = 995,
  kErrorDeviceNotConnected = 1167,
};

static NTSTATUS StatusOf(uint32_t error) {
  switch (error) {
    case 0: return STATUS_SUCCESS;
    case kErrorFileNotFound: return STATUS_NO_SUCH_DEVICE;
    case kErrorInvalidFunction: return STATUS_INVALID_DEVICE_REQUEST;
    case kErrorInvalidParameter: return STATUS_INVALID_PARAMETER;
    case kErrorOperationAborted: return STATUS_CANCELLED;
    case kErrorDeviceNotConnected: return STATUS_DEVICE_NOT_CONNECTED;
    default: return STATUS_UNSUCCESSFUL;
  }
}

static PDEVICE_OBJECT g_device = NULL;
static UNICODE_STRING g_deviceName;
static UNICODE_STRING g_linkName;
// Guards the hand-over between a read's completion and its cancel routine.
static KSPIN_LOCK g_readLock;

// A pending IRP_MJ_READ. The IRP is completed exactly once: by the camera's
// completion when no cancel routine is involved, or by the cancel routine
// with the result the completion left behind.
typedef struct PendingRead {
  PIRP irp;
  SimBridgeRead* handle;
  NTSTATUS status;
  ULONG bytes;
  BOOLEAN done;
  // Set by the dispatch routine once the camera has the read (or refused
  // it). A cancel routine that runs before that leaves the IRP to the
  // dispatch routine (cancelPending) instead of touching a read that is
  // still being handed over.
  BOOLEAN queued;
  BOOLEAN cancelPending;
  struct PendingRead* next;  // in the completion queue
} PendingRead;

// Reads the camera finished wait here for the completion thread. The camera
// calls back on its producer thread, which a cancel routine may be waiting
// for (the camera finishes the reads already taken before it cancels one);
// a host that runs cancel routines under the same lock IoCompleteRequest
// takes would deadlock if the producer completed IRPs itself. Guarded by
// g_readLock.
static PendingRead* g_finishedFirst = NULL;
static PendingRead* g_finishedLast = NULL;
static BOOLEAN g_stopping = FALSE;
static KEVENT g_finishedEvent;
static PVOID g_completionThread = NULL;

static void FinishRead(PendingRead* read) {
  PIRP irp = read->irp;
  irp->IoStatus.Status = read->status;
  irp->IoStatus.Information = read->bytes;
  irp->Tail.Overlay.DriverContext[0] = NULL;
  SimBridgeReleaseRead(read->handle);
  ExFreePool(read);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

static void ReadDone(void* context, uint32_t error, uint32_t bytes) {
  PendingRead* read = (PendingRead*)context;
  KIRQL irql;
  KeAcquireSpinLock(&g_readLock, &irql);
  read->status = StatusOf(error);
  read->bytes = error == 0 ? bytes : 0;
  read->done = TRUE;
  // Without a cancel routine left to clear, the cancel routine owns the IRP
  // and completes it with this result. A read refused at once has no
  // handle yet: its dispatch routine ends it.
  const BOOLEAN ours = read->handle != NULL && IoSetCancelRoutine(read->irp, NULL) != NULL;
  if (ours) {
    read->next = NULL;
    if (g_finishedLast != NULL) {
      g_finishedLast->next = read;
    } else {
      g_finishedFirst = read;
    }
    g_finishedLast = read;
  }
  KeReleaseSpinLock(&g_readLock, irql);
  if (ours) KeSetEvent(&g_finishedEvent, IO_NO_INCREMENT, FALSE);
}

// Completes the reads the camera finished, in the order it finished them,
// until the driver unloads.
static VOID CompletionThread(PVOID context) {
  (void)context;
  for (;;) {
    KeWaitForSingleObject(&g_finishedEvent, Executive, KernelMode, FALSE, NULL);
    KIRQL irql;
    KeAcquireSpinLock(&g_readLock, &irql);
    PendingRead* read = g_finishedFirst;
    g_finishedFirst = g_finishedLast = NULL;
    const BOOLEAN stopping = g_stopping;
    KeReleaseSpinLock(&g_readLock, irql);
    while (read != NULL) {
      PendingRead* next = read->next;
      FinishRead(read);
      read = next;
    }
    if (stopping) break;
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

static BOOLEAN StartCompletionThread(void) {
  KeInitializeEvent(&g_finishedEvent, SynchronizationEvent, FALSE);
  HANDLE thread = NULL;
  if (!NT_SUCCESS(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, NULL, NULL, NULL,
                                       CompletionThread, NULL))) {
    return FALSE;
  }
  const NTSTATUS status = ObReferenceObjectByHandle(thread, SYNCHRONIZE, NULL, KernelMode,
                                                    &g_completionThread, NULL);
  ZwClose(thread);
  return NT_SUCCESS(status);
}

// After the camera has stopped: what it finished is completed, then the
// thread ends.
static void StopCompletionThread(void) {
  if (g_completionThread == NULL) return;
  KIRQL irql;
  KeAcquireSpinLock(&g_readLock, &irql);
  g_stopping = TRUE;
  KeReleaseSpinLock(&g_readLock, irql);
  KeSetEvent(&g_finishedEvent, IO_NO_INCREMENT, FALSE);
  KeWaitForSingleObject(g_completionThread, Executive, KernelMode, FALSE, NULL);
  ObDereferenceObject(g_completionThread);
  g_completionThread = NULL;
}

static SimBridgeFile* FileOf(PIO_STACK_LOCATION stack) {
  return (SimBridgeFile*)stack->FileObject->FsContext;
}

static NTSTATUS CompleteNow(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  uint32_t error = 0;
  SimBridgeFile* file = SimBridgeOpen(&error);
  if (file == NULL) return CompleteNow(irp, StatusOf(error), 0);
  IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = file;
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  SimBridgeFile* file = FileOf(IoGetCurrentIrpStackLocation(irp));
  if (file != NULL) SimBridgeCancelAll(file);
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  SimBridgeFile* file = FileOf(stack);
  if (file != NULL) SimBridgeClose(file);
  stack->FileObject->FsContext = NULL;
  return CompleteNow(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  if (code == IOCTL_SIM_UNPLUG) {
    SimBridgeUnplug();
    return CompleteNow(irp, STATUS_SUCCESS, 0);
  }
  if (code == IOCTL_SIM_REPLUG) {
    SimBridgeReplug();
    return CompleteNow(irp, STATUS_SUCCESS, 0);
  }
  SimBridgeFile* file = FileOf(stack);
  if (file == NULL) return CompleteNow(irp, STATUS_INVALID_HANDLE, 0);

  // The request record comes in the system buffer; the answer goes to the
  // caller's buffer through its MDL for the direct-I/O codes, back through
  // the system buffer for buffered ones.
  const void* in = irp->AssociatedIrp.SystemBuffer;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  void* out = NULL;
  if (outLength != 0) {
    ULONG method = code & 3;
    if (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) {
      if (irp->MdlAddress == NULL) return CompleteNow(irp, STATUS_INVALID_PARAMETER, 0);
      out = MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
    } else {
      out = irp->AssociatedIrp.SystemBuffer;
    }
    if (out == NULL) return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  }
  uint32_t returned = 0;
  uint32_t error = SimBridgeControl(file, code, in, inLength, out, outLength, &returned);
  return CompleteNow(irp, StatusOf(error), error == 0 ? returned : 0);
}

// Cancels a read the camera has: it completes the read (aborted) before
// this returns, or had completed it already; either way its result is
// recorded when this returns.
static void CancelQueuedRead(SimBridgeFile* file, PendingRead* read) {
  if (file != NULL && read->handle != NULL) SimBridgeCancelRead(file, read->handle);
  KIRQL irql;
  KeAcquireSpinLock(&g_readLock, &irql);
  if (!read->done) {
    read->status = STATUS_CANCELLED;
    read->bytes = 0;
  }
  KeReleaseSpinLock(&g_readLock, irql);
}

static VOID CancelRead(PDEVICE_OBJECT device, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  PendingRead* read = (PendingRead*)irp->Tail.Overlay.DriverContext[0];
  KIRQL irql;
  KeAcquireSpinLock(&g_readLock, &irql);
  if (!read->queued) {
    // Still being handed to the camera: the dispatch routine ends it.
    read->cancelPending = TRUE;
    KeReleaseSpinLock(&g_readLock, irql);
    return;
  }
  KeReleaseSpinLock(&g_readLock, irql);
  CancelQueuedRead(FileOf(IoGetCurrentIrpStackLocation(irp)), read);
  FinishRead(read);
}

static NTSTATUS DispatchRead(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  SimBridgeFile* file = FileOf(stack);
  if (file == NULL) return CompleteNow(irp, STATUS_INVALID_HANDLE, 0);
  PendingRead* read =
      (PendingRead*)ExAllocatePoolWithTag(NonPagedPool, sizeof(PendingRead), 0x71373176);
  if (read == NULL) return CompleteNow(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  read->irp = irp;
  read->handle = NULL;
  read->status = STATUS_PENDING;
  read->bytes = 0;
  read->done = FALSE;
  read->queued = FALSE;
  read->cancelPending = FALSE;
  irp->Tail.Overlay.DriverContext[0] = read;
  IoMarkIrpPending(irp);

  KIRQL irql;
  KeAcquireSpinLock(&g_readLock, &irql);
  IoSetCancelRoutine(irp, CancelRead);
  // Cancelled before the routine was in place: nobody else will end it.
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
    KeReleaseSpinLock(&g_readLock, irql);
    irp->Tail.Overlay.DriverContext[0] = NULL;
    ExFreePool(read);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_PENDING;
  }
  KeReleaseSpinLock(&g_readLock, irql);

  uint32_t error = 0;
  SimBridgeRead* handle = SimBridgeQueueRead(file, irp->AssociatedIrp.SystemBuffer,
                                             stack->Parameters.Read.Length, ReadDone, read,
                                             &error);
  KeAcquireSpinLock(&g_readLock, &irql);
  read->handle = handle;
  read->queued = TRUE;
  if (handle == NULL) {
    // Refused at once: the camera never completes it.
    read->status = StatusOf(error);
    read->bytes = 0;
    read->done = TRUE;
  }
  // The IRP is ours to end when its cancel routine ran during the hand-over
  // (and left it to us), or when we take the routine back now and the read
  // is already over. Otherwise the camera's completion or a cancel routine
  // that starts from here on ends it.
  const BOOLEAN cancelled = read->cancelPending;
  const BOOLEAN finishNow = cancelled || (read->done && IoSetCancelRoutine(irp, NULL) != NULL);
  KeReleaseSpinLock(&g_readLock, irql);
  if (cancelled) CancelQueuedRead(file, read);
  if (finishNow) FinishRead(read);
  return STATUS_PENDING;
}

static VOID DriverUnload(PDRIVER_OBJECT driver) {
  IoDeleteSymbolicLink(&g_linkName);
  if (g_device != NULL) IoDeleteDevice(g_device);
  SimBridgeStop();
  StopCompletionThread();
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  KeInitializeSpinLock(&g_readLock);
  RtlInitUnicodeString(&g_deviceName, L"\\Device\\Qx71v0");
  RtlInitUnicodeString(&g_linkName, L"\\??\\qx71v-0");
  NTSTATUS status =
      IoCreateDevice(driver, 0, &g_deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &g_device);
  if (!NT_SUCCESS(status)) return status;
  g_device->Flags |= DO_BUFFERED_IO;
  status = IoCreateSymbolicLink(&g_linkName, &g_deviceName);
  if (NT_SUCCESS(status) && !StartCompletionThread()) {
    IoDeleteSymbolicLink(&g_linkName);
    status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (!NT_SUCCESS(status) || !SimBridgeStart()) {
    StopCompletionThread();
    IoDeleteDevice(g_device);
    g_device = NULL;
    return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchControl;
  driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
  driver->DriverUnload = DriverUnload;
  g_device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}
