/*
 * Implements the TWAIN data source side: Entry checks who is calling and which pointers a request
 * needs, then dispatches each DG_CONTROL or DG_IMAGE request to a handler. state_ follows TWAIN
 * states 3 to 7 as the handlers move it, and conditionCode_ holds the last failure for DAT_STATUS.
 * binding_ holds the camera, the capability table pointer and the transfer file name, from open
 * until close or until the dialog goes. strips_ keeps one captured picture while a memory transfer
 * is handed out in strips. Transfers are announced through the manager's DSM_Entry, and every
 * image is an uncompressed 24-bit camera picture, whether native, in memory or in a BMP file.
 */
#include "twain/data_source.h"

#include <commdlg.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "twain.h"
#include "twain/source_dialog.h"

namespace {

// Structures arrive through untyped pointers from the application and the
// manager, packed and not necessarily aligned: they are read and written as
// copies.
template <typename T>
T Load(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

template <typename T>
void Store(void* to, const T& value) {
  std::memcpy(to, &value, sizeof value);
}

// One string resource into a TW_STR32 field (34 bytes at most).
void LoadIdentityString(HINSTANCE instance, UINT id, TW_STR32& field) {
  std::memset(field, 0, sizeof field);
  // LoadStringA writes at most 33 characters and a terminator into the field; a missing resource
  // leaves the field all zeros.
  LoadStringA(instance, id, field, sizeof field);
}

// The sizes of BITMAPFILEHEADER and BITMAPINFOHEADER as they are written out.
constexpr DWORD kFileHeaderBytes = 14;
constexpr DWORD kInfoHeaderBytes = 40;

// Fallback buffer sizes of DAT_SETUPMEMXFER while the camera is not open.
constexpr TW_UINT32 kFallbackMinBuffer = 16384;
constexpr TW_UINT32 kFallbackMaxBuffer = 65535;

DWORD BitmapImageBytes(LONG width, LONG height) {
  // Rows are padded to whole 32-bit words: a width of 641 gives (641 * 24 + 31) / 32 = 481 words,
  // 1924 bytes a row instead of 1923.
  return ((static_cast<DWORD>(width) * 24 + 31) / 32) * 4 * static_cast<DWORD>(height);
}

// No colour table follows: biClrUsed stays 0 for the 24-bit BI_RGB picture.
BITMAPINFOHEADER TransferHeader(LONG width, LONG height) {
  BITMAPINFOHEADER header{};
  header.biSize = kInfoHeaderBytes;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = BitmapImageBytes(width, height);
  return header;
}

}  // namespace

// Fails both when the object cannot be allocated and when the constructor could not build its
// capability table.
std::unique_ptr<CDataSource> CDataSource::Create(HINSTANCE instance, BOOL chinese) {
  std::unique_ptr<CDataSource> source(new (std::nothrow) CDataSource(instance, chinese));
  if (!source || !source->capabilities_) return nullptr;
  return source;
}

CDataSource::CDataSource(HINSTANCE instance, BOOL chinese)
    : instance_(instance), chinese_(chinese), capabilities_(CCapabilityTable::Create()) {
  // Id stays 0 until the manager's record for this source is stored at MSG_OPENDS.
  identity_.Id = 0;
  identity_.Version.MajorNum = 1;
  identity_.Version.MinorNum = 0;
  identity_.Version.Language = 86;
  identity_.Version.Country = TWCY_CHINA;
  LoadIdentityString(instance, 1, identity_.Version.Info);
  identity_.ProtocolMajor = 1;
  identity_.ProtocolMinor = 8;
  identity_.SupportedGroups = DG_CONTROL | DG_IMAGE;
  LoadIdentityString(instance, 2, identity_.Manufacturer);
  LoadIdentityString(instance, 3, identity_.ProductFamily);
  LoadIdentityString(instance, 4, identity_.ProductName);
}

// The dialog goes first, then the binding, which holds a raw pointer into capabilities_, so the
// table outlives it.
CDataSource::~CDataSource() {
  DestroySourceDialog();
  binding_.reset();
  capabilities_.reset();
}

// Records the code for a later DAT_STATUS; paths that return TWRC_FAILURE directly leave the
// previous code in place.
TW_UINT16 CDataSource::Fail(TW_UINT16 conditionCode) {
  conditionCode_ = conditionCode;
  return TWRC_FAILURE;
}

TW_UINT16 CDataSource::Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                             TW_MEMREF pData) {
  // Only the connected application is served; anyone else is refused
  // without touching anything. An unknown origin cannot be the application.
  if (application_.Id != 0) {
    // The first four bytes of a TW_IDENTITY are its Id; before MSG_OPENDS, with application_.Id 0,
    // any origin is let through.
    if (pOrigin == nullptr || Load<TW_UINT32>(pOrigin) != application_.Id) return TWRC_FAILURE;
  }

  // Events are handled before the pointer checks below; ProcessEvent checks pData itself.
  if (DG == DG_CONTROL && DAT == DAT_EVENT) {
    if (MSG != MSG_PROCESSEVENT) return Fail(TWCC_BADPROTOCOL);
    return ProcessEvent(pData);
  }

  // Requests outside DG_CONTROL start with a cleared condition code; control requests keep the
  // previous one until they fail or DAT_STATUS reads it.
  if (DG != DG_CONTROL && DAT != DAT_STATUS) conditionCode_ = TWCC_SUCCESS;

  // DAT_IDENTITY/MSG_GET is what a manager asks before any open, possibly
  // without an origin; everything else needs both pointers it reads.
  const bool needsNoData = (DG == DG_IMAGE && DAT == DAT_IMAGEFILEXFER) ||
                           (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_CLOSEDS);
  const bool needsNoOrigin = DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_GET;
  // DAT_IMAGEFILEXFER carries no data and MSG_CLOSEDS needs none, so only those may come with a
  // null pData.
  if ((pOrigin == nullptr && !needsNoOrigin) || (pData == nullptr && !needsNoData)) {
    return Fail(TWCC_BADVALUE);
  }

  if (DG == DG_CONTROL) {
    switch (DAT) {
      case DAT_CAPABILITY:
        return Capability(MSG, pData);
      case DAT_IDENTITY:
        return Identity(MSG, pOrigin, pData);
      case DAT_PENDINGXFERS:
        return PendingXfers(MSG, pData);
      case DAT_SETUPMEMXFER:
        return SetupMemXfer(MSG, pData);
      case DAT_SETUPFILEXFER:
        return SetupFileXfer(MSG, pData);
      case DAT_STATUS:
        return Status(MSG, pData);
      case DAT_USERINTERFACE:
        return UserInterface(MSG, pData);
      case DAT_XFERGROUP:
        return XferGroup(MSG, pData);
      default:
        return Fail(TWCC_BADPROTOCOL);
    }
  }
  if (DG == DG_IMAGE) {
    switch (DAT) {
      case DAT_IMAGEINFO:
        return ImageInfo(MSG, pData);
      case DAT_IMAGELAYOUT:
        return ImageLayout(MSG, pData);
      case DAT_IMAGEMEMXFER:
        return ImageMemXfer(pData);
      case DAT_IMAGENATIVEXFER:
        return ImageNativeXfer(MSG, pData);
      case DAT_IMAGEFILEXFER:
        return ImageFileXfer(MSG);
      case DAT_PALETTE8:
        return Palette8(MSG, pData);
      default:
        return Fail(TWCC_BADPROTOCOL);
    }
  }
  return Fail(TWCC_BADPROTOCOL);
}

// ------------------------------------------------------------ control

TW_UINT16 CDataSource::ProcessEvent(TW_MEMREF pData) {
  if (pData == nullptr) return Fail(TWCC_BADVALUE);
  TW_EVENT event = Load<TW_EVENT>(pData);
  // Notifications never travel in TWMessage: the manager delivers them.
  event.TWMessage = MSG_NULL;
  Store(pData, event);
  // Only messages for the modeless source dialog are consumed; the application processes every
  // other event itself.
  if (dialog_ != NULL && event.pEvent != nullptr &&
      IsDialogMessageA(dialog_, static_cast<LPMSG>(event.pEvent))) {
    return TWRC_DSEVENT;
  }
  return TWRC_NOTDSEVENT;
}

TW_UINT16 CDataSource::Identity(TW_UINT16 msg, pTW_IDENTITY pOrigin, TW_MEMREF pData) {
  switch (msg) {
    case MSG_GET:
      Store(pData, identity_);
      return TWRC_SUCCESS;
    case MSG_OPENDS: {
      // Refused while an application is connected. The camera is opened before any identity is
      // stored, so a failed open leaves the source in state 3 and unclaimed.
      if (state_ != 3) return Fail(TWCC_SEQERROR);
      if (application_.Id != 0) return Fail(TWCC_MAXCONNECTIONS);
      const TW_UINT16 opened = OpenCameraBinding();
      if (opened != TWRC_SUCCESS) return opened;
      // From here on Entry serves only this application's Id; identity_ takes the record in pData,
      // which carries the Id the manager gave the source.
      application_ = Load<TW_IDENTITY>(pOrigin);
      identity_ = Load<TW_IDENTITY>(pData);
      state_ = 4;
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
      if (!InStates(4, 7)) return Fail(TWCC_SEQERROR);
      CloseSession();
      // Clearing the application lets Entry accept any origin again for the next MSG_OPENDS.
      application_ = TW_IDENTITY{};
      state_ = 3;
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 CDataSource::OpenCameraBinding() {
  // A binding already made is kept; MSG_ENABLEDS calls this again after the dialog's destruction
  // dropped the previous one.
  if (binding_) return TWRC_SUCCESS;
  std::unique_ptr<CCameraBinding> binding(new (std::nothrow) CCameraBinding);
  // Both an allocation failure and an unopened camera are reported as TWCC_SEQERROR; only the
  // camera failure is shown to the user.
  if (!binding) return Fail(TWCC_SEQERROR);
  binding->capabilities = capabilities_.get();
  binding->camera = CUSBDevice::Create();
  if (!binding->camera) {
    MessageBoxA(NULL, "Can't Open 1.3M Camera(Vireo)!", NULL, MB_OK | MB_ICONWARNING);
    return Fail(TWCC_SEQERROR);
  }
  binding_ = std::move(binding);
  return TWRC_SUCCESS;
}

// The dialog goes first: its preview uses the camera until it has stopped.
void CDataSource::CloseSession() {
  EndMemoryStrips();
  DestroySourceDialog();
  binding_.reset();
}

bool CDataSource::CreateSourceDialog(bool show) {
  // The dialog needs the camera; the source object reaches SourceDialogProc as the dialog's
  // creation parameter.
  if (Camera() == nullptr) return false;
  const int id = chinese_ ? vireo::twain::kSourceDialogChinese : vireo::twain::kSourceDialogEnglish;
  dialog_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(id), parent_,
                               &vireo::twain::SourceDialogProc, reinterpret_cast<LPARAM>(this));
  if (dialog_ == NULL) return false;
  // With `show` false the dialog still exists but stays hidden.
  if (show) {
    vireo::twain::PlaceSourceDialog(dialog_, parent_);
    ShowWindow(dialog_, SW_SHOW);
  }
  return true;
}

// Its WM_DESTROY ends the camera (OnDialogDestroyed).
void CDataSource::DestroySourceDialog() {
  if (dialog_ == NULL) return;
  HWND dialog = dialog_;
  // DestroyWindow sends WM_DESTROY before it returns, so the binding is already gone when dialog_
  // is cleared here.
  DestroyWindow(dialog);
  dialog_ = NULL;
}

void CDataSource::OnDialogDestroyed() {
  // Runs from the dialog's WM_DESTROY: strips are dropped and the preview stopped before the
  // binding and its camera are released.
  EndMemoryStrips();
  if (CUSBDevice* camera = Camera()) {
    camera->StopPreview();
    camera->SetDialog(NULL);
  }
  binding_.reset();
  dialog_ = NULL;
}

TW_UINT16 CDataSource::UserInterface(TW_UINT16 msg, TW_MEMREF pData) {
  switch (msg) {
    case MSG_ENABLEDS: {
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      // After MSG_DISABLEDS the camera went with the dialog: enabling again
      // brings a new one, as opening does.
      const TW_UINT16 opened = OpenCameraBinding();
      if (opened != TWRC_SUCCESS) return opened;
      // hParent becomes the dialog's owner window; the dialog is created hidden when ShowUI is
      // FALSE.
      const TW_USERINTERFACE ui = Load<TW_USERINTERFACE>(pData);
      parent_ = static_cast<HWND>(ui.hParent);
      if (!CreateSourceDialog(ui.ShowUI != FALSE)) return Fail(TWCC_LOWMEMORY);
      // With the UI shown the source waits in state 5. Without it a transfer is announced at once,
      // and Notify moves the state to 6 only once it has found the manager's DSM_Entry.
      if (ui.ShowUI != FALSE) {
        state_ = 5;
      } else {
        NotifyXferReady();
      }
      return TWRC_SUCCESS;
    }
    case MSG_DISABLEDS:
      if (!InStates(5, 7)) return Fail(TWCC_SEQERROR);
      // Drops any unfinished memory transfer before the dialog, whose destruction also releases
      // the camera.
      EndMemoryStrips();
      DestroySourceDialog();
      state_ = 4;
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 CDataSource::PendingXfers(TW_UINT16 msg, TW_MEMREF pData) {
  // Count is always 0: every transfer carries a single image.
  auto writeCount = [pData] {
    TW_PENDINGXFERS pending = Load<TW_PENDINGXFERS>(pData);
    pending.Count = 0;
    Store(pData, pending);
  };
  switch (msg) {
    case MSG_GET:
      if (!InStates(4, 7)) return Fail(TWCC_SEQERROR);
      writeCount();
      return TWRC_SUCCESS;
    case MSG_ENDXFER:
      // MSG_ENDXFER writes the count before its state check, so the application reads 0 even when
      // the call fails.
      writeCount();
      if (state_ != 7) return Fail(TWCC_SEQERROR);
      EndMemoryStrips();
      // The dialog stays enabled: the user may capture again.
      state_ = 6;
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (!InStates(6, 7)) return Fail(TWCC_SEQERROR);
      writeCount();
      EndMemoryStrips();
      // Resetting ends the pending image and returns to state 5 with the dialog still up.
      state_ = 5;
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 CDataSource::Status(TW_UINT16 msg, TW_MEMREF pData) {
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  TW_STATUS status = Load<TW_STATUS>(pData);
  status.ConditionCode = conditionCode_;
  Store(pData, status);
  // Reading the status clears it, so a second DAT_STATUS reports TWCC_SUCCESS.
  conditionCode_ = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::XferGroup(TW_UINT16 msg, TW_MEMREF pData) {
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
      // Only images are transferred: every query reports DG_IMAGE, and MSG_SET is accepted without
      // effect.
      Store<TW_UINT32>(pData, DG_IMAGE);
      return TWRC_SUCCESS;
    case MSG_SET:
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 CDataSource::Capability(TW_UINT16 msg, TW_MEMREF pData) {
  // Before any open (Id 0) the application never counts as old; protocol 1.5 counts, 1.8 and 2.0
  // do not.
  const bool oldApplication =
      application_.Id != 0 && application_.ProtocolMajor <= 1 && application_.ProtocolMinor <= 5;
  return capabilities_->Handle(msg, pData, conditionCode_, oldApplication);
}

// ------------------------------------------------------------ notifications

void CDataSource::NotifyXferReady() {
  Notify(MSG_XFERREADY);
}

void CDataSource::NotifyCloseRequest() {
  Notify(MSG_CLOSEDSREQ);
}

void CDataSource::Notify(TW_UINT16 msg) {
  // The manager is already in the process (it loaded us); this only takes a
  // reference on it.
  HMODULE manager = LoadLibraryA("twain_32.dll");
  if (manager == NULL) return;
  DSMENTRYPROC entry = reinterpret_cast<DSMENTRYPROC>(
      reinterpret_cast<void (*)()>(GetProcAddress(manager, "DSM_Entry")));
  if (entry == nullptr) {
    FreeLibrary(manager);
    return;
  }
  // MSG_XFERREADY moves the state to 6 before the manager is told; MSG_CLOSEDSREQ leaves the state
  // as it is.
  if (msg == MSG_XFERREADY) state_ = 6;
  // DSM_Entry takes non-const pointers, so it gets copies of both identities; the manager shown
  // above records the origin's Id together with the message.
  TW_IDENTITY self = identity_;
  TW_IDENTITY application = application_;
  entry(&self, &application, DG_CONTROL, DAT_NULL, msg, nullptr);
  FreeLibrary(manager);
}

// ------------------------------------------------------------ image

TW_UINT16 CDataSource::ImageInfo(TW_UINT16 msg, TW_MEMREF pData) {
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  // Only in state 6; the sizes come from the camera and stay 0 without one, while both resolutions
  // are reported as 0.
  if (state_ != 6) return Fail(TWCC_SEQERROR);
  LONG width = 0, height = 0;
  if (CUSBDevice* camera = Camera()) camera->GetImageSize(&width, &height);
  TW_IMAGEINFO info{};
  info.XResolution = TW_FIX32{0, 0};
  info.YResolution = TW_FIX32{0, 0};
  info.ImageWidth = width;
  info.ImageLength = height;
  info.SamplesPerPixel = 3;
  for (int i = 0; i < 8; ++i) info.BitsPerSample[i] = i < 4 ? 8 : 0;
  info.BitsPerPixel = 24;
  info.Planar = FALSE;
  info.PixelType = TWPT_RGB;
  info.Compression = TWCP_NONE;
  Store(pData, info);
  return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::ImageLayout(TW_UINT16 msg, TW_MEMREF pData) {
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
      // Without a camera object there is no picture: its frame is empty.
      LONG width = 0, height = 0;
      if (CUSBDevice* camera = Camera()) camera->GetImageSize(&width, &height);
      TW_IMAGELAYOUT layout{};
      layout.Frame.Left = vireo::twain::FloatToFix32(0.0f);
      layout.Frame.Top = vireo::twain::FloatToFix32(0.0f);
      // The frame is given in the camera's pixels: a 640 by 480 picture reports Right 640 and
      // Bottom 480.
      layout.Frame.Right = vireo::twain::FloatToFix32(static_cast<float>(width));
      layout.Frame.Bottom = vireo::twain::FloatToFix32(static_cast<float>(height));
      Store(pData, layout);
      return TWRC_SUCCESS;
    }
    // Requests that would change the layout succeed but keep nothing.
    case MSG_SET:
    case MSG_RESET:
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 CDataSource::Palette8(TW_UINT16 msg, TW_MEMREF pData) {
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  if (!InStates(4, 6)) return Fail(TWCC_SEQERROR);
  // Only the first two words, NumColors 0 and PaletteType TWPA_CMY, are written; the colour
  // entries are left as they came.
  Store<TW_UINT16>(pData, 0);
  Store<TW_UINT16>(static_cast<BYTE*>(pData) + 2, TWPA_CMY);
  return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::SetupMemXfer(TW_UINT16 msg, TW_MEMREF pData) {
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  if (!InStates(4, 6)) return Fail(TWCC_SEQERROR);
  LONG width = 0, height = 0;
  if (CUSBDevice* camera = Camera()) camera->GetImageSize(&width, &height);
  TW_SETUPMEMXFER setup{};
  // With a picture size the whole image is one buffer: 640 by 480 gives 921600 bytes for minimum,
  // maximum and preferred alike.
  if (width > 0 && height > 0) {
    const TW_UINT32 bytes = static_cast<TW_UINT32>(width) * static_cast<TW_UINT32>(height) * 3;
    setup.MinBufSize = setup.MaxBufSize = setup.Preferred = bytes;
  } else {
    setup.MinBufSize = kFallbackMinBuffer;
    setup.MaxBufSize = kFallbackMaxBuffer;
    setup.Preferred = kFallbackMaxBuffer;
  }
  Store(pData, setup);
  return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::SetupFileXfer(TW_UINT16 msg, TW_MEMREF pData) {
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
      if (!InStates(4, 6)) return Fail(TWCC_SEQERROR);
      // The user picks a file; the choice is only reported, the transfer
      // file stays as DAT_SETUPFILEXFER/MSG_SET left it.
      char path[260] = {};
      OPENFILENAMEA dialog{};
      dialog.lStructSize = sizeof dialog;
      dialog.hwndOwner = NULL;
      dialog.lpstrFilter = "Image Files\0*.bmp\0All Files\0*.*\0\0";
      dialog.nFilterIndex = 1;
      dialog.lpstrFile = path;
      dialog.nMaxFile = sizeof path;
      dialog.lpstrTitle = "Save Image File";
      dialog.lpstrDefExt = "bmp";
      dialog.Flags =
          OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
      // A cancelled dialog fails without setting a condition code.
      if (!GetSaveFileNameA(&dialog)) return TWRC_FAILURE;
      TW_SETUPFILEXFER setup = Load<TW_SETUPFILEXFER>(pData);
      std::memset(setup.FileName, 0, sizeof setup.FileName);
      // At most 255 characters are copied into the zeroed FileName, so it stays terminated.
      std::memcpy(setup.FileName, path, std::min<size_t>(std::strlen(path), 255));
      setup.Format = TWFF_BMP;
      setup.VRefNum = 0;
      Store(pData, setup);
      return TWRC_SUCCESS;
    }
    case MSG_SET: {
      if (!InStates(4, 6)) return Fail(TWCC_SEQERROR);
      // The file name is kept in the binding, so a source without a camera cannot take one.
      if (!binding_) return Fail(TWCC_SEQERROR);
      // The name is a TW_STR255 the application filled: it is used up to
      // its 255th character, terminated here whatever the application left.
      char name[256];
      // FileName is the first field of TW_SETUPFILEXFER, so its text starts at pData.
      std::memcpy(name, pData, 255);
      name[255] = '\0';
      // An existing file is opened, or else one is created; either shows the path can be written,
      // and the handle is closed again at once. Sharing mode 0 makes this fail while another
      // handle has the file open.
      HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
      }
      if (file == INVALID_HANDLE_VALUE) return TWRC_FAILURE;
      CloseHandle(file);
      // Only the name is kept; ImageFileXfer creates the file anew from it.
      std::memcpy(binding_->fileName, name, sizeof name);
      return TWRC_SUCCESS;
    }
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

// Returns a packed DIB in one movable block, the BITMAPINFOHEADER followed by the pixels, or null
// when there is no camera, no picture size, no memory or no copied frame.
HGLOBAL CDataSource::BuildBitmap() {
  CUSBDevice* camera = Camera();
  if (camera == nullptr) return NULL;
  LONG width = 0, height = 0;
  camera->GetImageSize(&width, &height);
  if (width <= 0 || height <= 0) return NULL;
  const BITMAPINFOHEADER header = TransferHeader(width, height);
  // The pixel area is sized as width * height * 3, and CopyFrame is given that size as both buffer
  // size and image size.
  const DWORD imageBytes = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3;
  HGLOBAL bitmap = GlobalAlloc(GHND, kInfoHeaderBytes + imageBytes);
  if (bitmap == NULL) return NULL;
  BYTE* at = static_cast<BYTE*>(GlobalLock(bitmap));
  if (at == nullptr) {
    GlobalFree(bitmap);
    return NULL;
  }
  Store(at, header);
  CopyFrameRequest request;
  request.buffer = at + kInfoHeaderBytes;
  request.size = imageBytes;
  request.width = width;
  request.height = height;
  request.imageSize = imageBytes;
  const int copied = camera->CopyFrame(request);
  GlobalUnlock(bitmap);
  // CopyFrame returning 0 means no frame was copied; the block is freed, so the caller only ever
  // receives a filled one.
  if (copied == 0) {
    GlobalFree(bitmap);
    return NULL;
  }
  return bitmap;
}

TW_UINT16 CDataSource::ImageNativeXfer(TW_UINT16 msg, TW_MEMREF pData) {
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  // A transfer needs state 6, which Notify sets when MSG_XFERREADY is sent.
  if (state_ != 6) return Fail(TWCC_SEQERROR);
  if (Camera() == nullptr) return Fail(TWCC_SEQERROR);
  HGLOBAL bitmap = BuildBitmap();
  if (bitmap == NULL) return Fail(TWCC_OPERATIONERROR);
  // The handle is a pointer here: the application gets all of it.
  Store<TW_HANDLE>(pData, bitmap);
  // The application now owns the block; state 7 waits for DAT_PENDINGXFERS/MSG_ENDXFER.
  state_ = 7;
  return TWRC_XFERDONE;
}

// Frees the stored picture and zeroes the counters, which makes the next ImageMemXfer start a new
// transfer.
void CDataSource::EndMemoryStrips() {
  strips_.reset();
  stripRows_ = stripNext_ = stripColumns_ = 0;
}

TW_UINT16 CDataSource::ImageMemXfer(TW_MEMREF pData) {
  // A call in state 7 continues only while strips_ holds a picture; any other call must come in
  // state 6 and starts with a fresh layout.
  const bool continuing = strips_ != nullptr && state_ == 7;
  if (state_ != 6 && !continuing) return Fail(TWCC_BADPROTOCOL);
  CUSBDevice* camera = Camera();
  if (camera == nullptr) return Fail(TWCC_SEQERROR);
  TW_IMAGEMEMXFER xfer = Load<TW_IMAGEMEMXFER>(pData);

  if (!continuing) {
    EndMemoryStrips();
    LONG width = 0, height = 0;
    camera->GetImageSize(&width, &height);
    // Rows are reported unpadded, width * 3 bytes: 1920 bytes for a width of 640.
    const DWORD rowBytes = static_cast<DWORD>(width) * 3;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    xfer.Compression = TWCP_NONE;
    xfer.BytesPerRow = rowBytes;
    xfer.Columns = static_cast<TW_UINT32>(width);
    xfer.Rows = static_cast<TW_UINT32>(height);
    xfer.XOffset = 0;
    xfer.YOffset = 0;
    xfer.BytesWritten = 0;
    // The layout is written back even on failure, so the application can size its buffer from it.
    if (imageBytes == 0 || xfer.Memory.TheMem == nullptr) {
      Store(pData, xfer);
      return Fail(imageBytes == 0 ? TWCC_OPERATIONERROR : TWCC_BADVALUE);
    }

    if (xfer.Memory.Length < imageBytes) {
      // The buffer is grown only when it is a whole global-memory block the
      // application handed over; anything else (memory of its own, a
      // pointer into a block) is filled row by row instead.
      HGLOBAL block = GlobalHandle(xfer.Memory.TheMem);
      // The handle equals the pointer only for a fixed block given by its start address; only such
      // a block is reallocated, and unlocking it first keeps its lock count balanced.
      if (block != NULL && block == xfer.Memory.TheMem) {
        GlobalUnlock(block);
        HGLOBAL grown = GlobalReAlloc(block, imageBytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
        void* memory = grown != NULL ? GlobalLock(grown) : nullptr;
        if (memory == nullptr) {
          // If the reallocation itself failed, the original block still belongs to the application
          // and is locked again as it came.
          if (grown == NULL) GlobalLock(block);
          Store(pData, xfer);
          return Fail(TWCC_OPERATIONERROR);
        }
        xfer.Memory.TheMem = memory;
        xfer.Memory.Length = imageBytes;
      } else if (xfer.Memory.Length < rowBytes) {
        Store(pData, xfer);
        return Fail(TWCC_BADVALUE);
      } else {
        // One picture for all the strips, taken now.
        strips_.reset(new (std::nothrow) BYTE[imageBytes]);
        CopyFrameRequest request;
        request.buffer = strips_.get();
        request.size = imageBytes;
        if (!strips_ || camera->CopyFrame(request) == 0) {
          EndMemoryStrips();
          Store(pData, xfer);
          return Fail(TWCC_OPERATIONERROR);
        }
        stripRows_ = static_cast<DWORD>(height);
        stripColumns_ = static_cast<DWORD>(width);
        stripNext_ = 0;
      }
    }

    // Reached with a buffer of at least the image size, possibly just grown: the whole picture is
    // copied in one call.
    if (!strips_) {
      CopyFrameRequest request;
      request.buffer = static_cast<BYTE*>(xfer.Memory.TheMem);
      request.size = xfer.Memory.Length;
      if (camera->CopyFrame(request) == 0) {
        Store(pData, xfer);
        return Fail(TWCC_OPERATIONERROR);
      }
      // Success reports imageBytes written even when the buffer is larger.
      xfer.BytesWritten = imageBytes;
      Store(pData, xfer);
      state_ = 7;
      return TWRC_XFERDONE;
    }
  }

  // The next strip: as many whole rows as the buffer holds.
  const DWORD rowBytes = stripColumns_ * 3;
  // Every strip call, the first one included, needs room for at least one row.
  if (xfer.Memory.TheMem == nullptr || xfer.Memory.Length < rowBytes) {
    return Fail(TWCC_BADVALUE);
  }
  // Rows per strip are the buffer's whole rows, capped by those left: 480 rows of 1920 bytes into
  // a 65535-byte buffer go as 14 strips of 34 rows and a last one of 4.
  const DWORD rows = std::min(xfer.Memory.Length / rowBytes, stripRows_ - stripNext_);
  std::memcpy(xfer.Memory.TheMem, strips_.get() + static_cast<size_t>(stripNext_) * rowBytes,
              static_cast<size_t>(rows) * rowBytes);
  xfer.Compression = TWCP_NONE;
  xfer.BytesPerRow = rowBytes;
  xfer.Columns = stripColumns_;
  xfer.Rows = rows;
  xfer.XOffset = 0;
  // YOffset tells the application which row this strip starts at.
  xfer.YOffset = stripNext_;
  xfer.BytesWritten = rows * rowBytes;
  Store(pData, xfer);
  stripNext_ += rows;
  state_ = 7;
  // TWRC_SUCCESS asks for another call; the last strip frees the picture and ends with
  // TWRC_XFERDONE.
  if (stripNext_ < stripRows_) return TWRC_SUCCESS;
  EndMemoryStrips();
  return TWRC_XFERDONE;
}

TW_UINT16 CDataSource::ImageFileXfer(TW_UINT16 msg) {
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  // A file transfer is a transfer like the others: only once the source
  // has said one may start.
  if (state_ != 6 || !binding_) return Fail(TWCC_SEQERROR);
  HGLOBAL bitmap = BuildBitmap();
  if (bitmap == NULL) return Fail(TWCC_OPERATIONERROR);
  const BYTE* at = static_cast<const BYTE*>(GlobalLock(bitmap));
  const BITMAPINFOHEADER header = Load<BITMAPINFOHEADER>(at);
  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;  // "BM"
  // bfSize counts both headers and the padded rows; for 640 by 480 that is 54 + 1920 * 480 =
  // 921654 bytes.
  fileHeader.bfSize = kFileHeaderBytes + kInfoHeaderBytes +
                      ((header.biBitCount * static_cast<DWORD>(header.biWidth) + 31) / 32) * 4 *
                          static_cast<DWORD>(header.biHeight);
  // With no colour table the pixels start right after the 54 header bytes.
  fileHeader.bfOffBits = kFileHeaderBytes + kInfoHeaderBytes + 4 * header.biClrUsed;

  // Without a name from DAT_SETUPFILEXFER/MSG_SET there is no file to write; an existing file of
  // that name is replaced.
  HANDLE file = binding_->fileName[0] == '\0'
                    ? INVALID_HANDLE_VALUE
                    : CreateFileA(binding_->fileName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    GlobalUnlock(bitmap);
    GlobalFree(bitmap);
    return Fail(TWCC_OPERATIONERROR);
  }
  DWORD written = 0;
  BOOL ok =
      WriteFile(file, &fileHeader, kFileHeaderBytes, &written, NULL) && written == kFileHeaderBytes;
  // Everything after the file header, the info header and the pixels, is written straight from the
  // bitmap block.
  const DWORD rest = fileHeader.bfSize - kFileHeaderBytes;
  ok = ok && WriteFile(file, at, rest, &written, NULL) && written == rest;
  CloseHandle(file);
  GlobalUnlock(bitmap);
  GlobalFree(bitmap);
  if (!ok) return Fail(TWCC_OPERATIONERROR);
  // The block is freed in every case; only the file keeps the picture.
  conditionCode_ = TWCC_SUCCESS;
  state_ = 7;
  return TWRC_XFERDONE;
}
