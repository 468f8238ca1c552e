// CDataSource: the one data source object of the loaded module. It answers
// every request the manager passes to DS_Entry, keeps the TWAIN state (3 to
// 7) and the condition code, owns the capability table for the module's
// whole load and the camera binding from MSG_OPENDS to MSG_CLOSEDS, and
// tells the application through the manager when a transfer is ready or the
// source wants to be closed.
#pragma once

#include <windows.h>

#include <memory>

#include "twain.h"
#include "twain/capability_table.h"
#include "twain/usb_device.h"

// What exists while an application has the source open.
struct CCameraBinding {
  CCapabilityTable* capabilities = nullptr;  // the source's, not owned
  std::unique_ptr<CUSBDevice> camera;
  // Target of DAT_IMAGEFILEXFER; only DAT_SETUPFILEXFER/MSG_SET writes it.
  char fileName[260] = {};
};

class CDataSource {
 public:
  // State 3, no application, no camera, the source's identity and a fresh
  // capability table; null when any of it cannot be had.
  static std::unique_ptr<CDataSource> Create(HINSTANCE instance, BOOL chinese);
  ~CDataSource();
  CDataSource(const CDataSource&) = delete;
  CDataSource& operator=(const CDataSource&) = delete;

  TW_UINT16 Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                  TW_MEMREF pData);

  // The camera object of the open session, or null.
  CUSBDevice* CameraObject() const { return Camera(); }
  // The module and its choice of resources, for the dialogs it shows.
  HINSTANCE Instance() const { return instance_; }
  BOOL UsesChineseResources() const { return chinese_; }
  // The source dialog is gone: the preview stops and the camera object and
  // its binding go with it.
  void OnDialogDestroyed();

  // The notifications, sent through the manager in the process.
  void NotifyXferReady();
  void NotifyCloseRequest();

 private:
  CDataSource(HINSTANCE instance, BOOL chinese);

  TW_UINT16 Fail(TW_UINT16 conditionCode);
  bool InStates(DWORD low, DWORD high) const { return state_ >= low && state_ <= high; }
  CUSBDevice* Camera() const { return binding_ ? binding_->camera.get() : nullptr; }
  void Notify(TW_UINT16 msg);

  TW_UINT16 Identity(TW_UINT16 msg, pTW_IDENTITY pOrigin, TW_MEMREF pData);
  TW_UINT16 OpenCameraBinding();
  void CloseSession();
  TW_UINT16 UserInterface(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 PendingXfers(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 Status(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 XferGroup(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 ProcessEvent(TW_MEMREF pData);
  TW_UINT16 Capability(TW_UINT16 msg, TW_MEMREF pData);

  // Image information and transfers.
  TW_UINT16 ImageInfo(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 ImageLayout(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 Palette8(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 SetupMemXfer(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 SetupFileXfer(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 ImageNativeXfer(TW_UINT16 msg, TW_MEMREF pData);
  TW_UINT16 ImageMemXfer(TW_MEMREF pData);
  TW_UINT16 ImageFileXfer(TW_UINT16 msg);
  // A global-memory bitmap: BITMAPINFOHEADER and the latest frame; NULL
  // when there is no memory or no frame.
  HGLOBAL BuildBitmap();
  // Ends a strip-wise memory transfer in progress.
  void EndMemoryStrips();

  // Creates the source dialog owned by the parent window, shown or hidden.
  bool CreateSourceDialog(bool show);
  void DestroySourceDialog();

  HINSTANCE instance_;
  BOOL chinese_;
  std::unique_ptr<CCameraBinding> binding_;
  std::unique_ptr<CCapabilityTable> capabilities_;
  TW_IDENTITY identity_{};
  TW_IDENTITY application_{};
  TW_UINT16 conditionCode_ = TWCC_SUCCESS;
  DWORD state_ = 3;
  HWND parent_ = NULL;
  HWND dialog_ = NULL;

  // A memory transfer into a buffer too small for the picture and not ours
  // to grow: the picture is taken once and handed out in whole rows.
  std::unique_ptr<BYTE[]> strips_;
  DWORD stripRows_ = 0;     // rows of the picture
  DWORD stripNext_ = 0;     // first row not yet handed out
  DWORD stripColumns_ = 0;  // pixels per row
};
