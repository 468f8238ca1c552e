// Files: CreateFileA on POSIX paths (Windows '\' separators accepted),
// synchronous ReadFile/WriteFile, sizes and positions, DeleteFileA,
// CreateDirectoryA, GetFileAttributesA; and the entry points shared with
// devices.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "io_objects.h"

namespace vireo::win32::kernel {
namespace {

constexpr DWORD kErrorTooManyOpenFiles = 4;
constexpr DWORD kErrorDiskFull = 112;
constexpr DWORD kErrorNegativeSeek = 131;
constexpr DWORD kErrorFilenameTooLong = 206;

// Turns every backslash into a forward slash and keeps all other characters, so "dir\\sub\\a.txt"
// becomes "dir/sub/a.txt"; drive letters are left as they are.
std::string PosixPath(const char* path) {
  std::string posix(path);
  std::replace(posix.begin(), posix.end(), '\\', '/');
  return posix;
}

// A missing name is ERROR_FILE_NOT_FOUND when its folder exists and
// ERROR_PATH_NOT_FOUND when the folder does not.
DWORD MissingError(const std::string& path) {
  // The folder is everything before the last slash: "/a/b/c.txt" gives "/a/b", "/x" gives "/", and
  // a bare "c.txt" has no folder to check.
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  // A folder path that exists but names a regular file also counts as a missing path.
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

// Maps a POSIX errno to the Windows error code that SetLastError stores; `path` is used only for
// ENOENT, to choose between a missing file and a missing folder. Any errno not listed becomes
// ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return MissingError(path);
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// A null event handle is allowed and skipped, and so is a handle that does not name an Event.
void SignalEvent(HANDLE handle) {
  if (handle == nullptr) return;
  if (auto event = LookupHandleAs<Event>(handle)) event->Set();
}

// A regular file opened by CreateFileA; each call runs synchronously on the descriptor, which the
// object owns and closes when it is destroyed.
class File : public IoObject {
 public:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  ~File() override { close(descriptor_); }

  // Files complete at once, also when an OVERLAPPED is given: then the read
  // is at its offset, the result goes into the record and its event is set.
  BOOL Read(LPVOID buffer, DWORD length, LPDWORD bytesRead, LPOVERLAPPED overlapped) override {
    // The count is zeroed first so that every failure path reports 0 bytes.
    if (bytesRead != nullptr) *bytesRead = 0;
    if (buffer == nullptr && length != 0) return Fail(ERROR_INVALID_PARAMETER, overlapped);
    DWORD total = 0;
    // Short reads are retried until `length` bytes arrive or the end of the file is reached, so
    // one call may issue several reads.
    while (total < length) {
      // With an OVERLAPPED each chunk is read at the record's offset plus what has been read so
      // far, and the shared file position is left unchanged; without one, the read advances the
      // position.
      ssize_t n = overlapped != nullptr
                      ? pread(descriptor_, static_cast<char*>(buffer) + total, length - total,
                              OffsetOf(overlapped) + total)
                      : read(descriptor_, static_cast<char*>(buffer) + total, length - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(ErrorFromErrno(errno, ""), overlapped);
      // End of file stops the loop; a synchronous read there still returns TRUE, with the count
      // showing how many bytes it got.
      if (n == 0) break;
      total += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) *bytesRead = total;
    if (overlapped != nullptr) {
      // An overlapped read at the end of the file reports ERROR_HANDLE_EOF.
      if (total == 0 && length != 0) return Fail(ERROR_HANDLE_EOF, overlapped);
      Succeed(total, overlapped);
    }
    return TRUE;
  }

  // Mirrors Read: writes repeat until every byte is written, and an OVERLAPPED selects positioned
  // writes that leave the file position unchanged.
  BOOL Write(LPCVOID buffer, DWORD length, LPDWORD bytesWritten, LPOVERLAPPED overlapped) override {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (buffer == nullptr && length != 0) return Fail(ERROR_INVALID_PARAMETER, overlapped);
    DWORD total = 0;
    while (total < length) {
      ssize_t n =
          overlapped != nullptr
              ? pwrite(descriptor_, static_cast<const char*>(buffer) + total, length - total,
                       OffsetOf(overlapped) + total)
              : write(descriptor_, static_cast<const char*>(buffer) + total, length - total);
      if (n < 0 && errno == EINTR) continue;
      // A write that accepts no bytes is reported as a full disk; either way the bytes written
      // before the failure are still returned.
      if (n <= 0) {
        if (bytesWritten != nullptr) *bytesWritten = total;
        return Fail(n < 0 ? ErrorFromErrno(errno, "") : kErrorDiskFull, overlapped);
      }
      total += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = total;
    if (overlapped != nullptr) Succeed(total, overlapped);
    return TRUE;
  }

  // The size comes from fstat and is split into two 32-bit halves: 5 GiB (0x140000000) gives *high
  // = 1 and returns 0x40000000.
  DWORD Size(LPDWORD high) override {
    struct stat info {};
    if (fstat(descriptor_, &info) != 0) {
      SetLastError(ErrorFromErrno(errno, ""));
      return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);  // lets a caller tell a real 0xFFFFFFFF from failure
    return static_cast<DWORD>(size);
  }

  // Example: a high part of 0 with distance 0xFFFFFFFF moves to 4294967295, while the same
  // distance with no high part moves by -1.
  DWORD Seek(LONG distance, PLONG distanceHigh, DWORD method) override {
    // With a high part the distance is a 64-bit signed value; without, the
    // 32-bit value alone is signed.
    std::int64_t offset =
        distanceHigh != nullptr
            ? static_cast<std::int64_t>(
                  (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                  static_cast<std::uint32_t>(distance))
            : distance;
    // Any move method other than the three known ones is rejected before lseek runs.
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
    if (whence < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
    off_t position = lseek(descriptor_, static_cast<off_t>(offset), whence);
    if (position < 0) {
      // lseek answers EINVAL when the target would be before the start of the file, which is
      // reported with its own error code.
      SetLastError(errno == EINVAL ? kErrorNegativeSeek : ErrorFromErrno(errno, ""));
      return INVALID_SET_FILE_POINTER;
    }
    auto value = static_cast<std::uint64_t>(position);
    // The high half of the new position is written back only when the caller gave a place for it;
    // the low half is always the return value.
    if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(value >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(value);
  }

 private:
  // Joins the record's two offset halves: OffsetHigh 1 with Offset 0x10 gives 0x100000010.
  static off_t OffsetOf(const OVERLAPPED* overlapped) {
    return static_cast<off_t>((static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) |
                              overlapped->Offset);
  }
  // The byte count goes into InternalHigh before the status is published and the event is set, so
  // whoever sees the event can read the count.
  static void Succeed(DWORD bytes, LPOVERLAPPED overlapped) {
    overlapped->InternalHigh = bytes;
    PublishStatus(overlapped, 0);
    SignalEvent(overlapped->hEvent);
  }
  // Without an OVERLAPPED only the thread's last error is set; with one, the record also gets the
  // failure status and 0 bytes, and its event is set so that waiters wake.
  static BOOL Fail(DWORD error, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) {
      overlapped->InternalHigh = 0;
      PublishStatus(overlapped, StatusFromError(error));
      SignalEvent(overlapped->hEvent);
    }
    SetLastError(error);
    return FALSE;
  }

  const int descriptor_;
};

// Covers both an unknown handle and a handle whose object is not an IoObject, setting
// ERROR_INVALID_HANDLE so the API wrappers can return at once.
std::shared_ptr<IoObject> IoFromHandle(HANDLE handle) {
  auto object = LookupHandleAs<IoObject>(handle);
  if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// GENERIC_ALL counts as both read and write; a mask with neither right still opens the file
// read-only.
int OpenFlags(DWORD access) {
  bool read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  if (read && write) return O_RDWR;
  if (write) return O_WRONLY;
  return O_RDONLY;
}

// Opens `path` with the given disposition; *existed tells whether the file
// was there before. Returns the descriptor or -1 with errno set.
int OpenWithDisposition(const std::string& path, int accessFlags, DWORD disposition,
                        bool* existed) {
  // New files get 0666, narrowed by the process umask.
  constexpr mode_t kMode = 0666;
  // O_CLOEXEC keeps the descriptor out of programs started with exec.
  const int base = accessFlags | O_CLOEXEC;
  *existed = false;
  switch (disposition) {
    case CREATE_NEW:
      return open(path.c_str(), base | O_CREAT | O_EXCL, kMode);
    case OPEN_EXISTING:
      *existed = true;
      return open(path.c_str(), base);
    case TRUNCATE_EXISTING:
      *existed = true;
      return open(path.c_str(), base | O_TRUNC);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      const int existing = base | (disposition == CREATE_ALWAYS ? O_TRUNC : 0);
      // Create-or-open in two steps so that the caller learns which happened.
      for (int attempt = 0; attempt < 8; ++attempt) {
        // The exclusive create succeeds only if this call made the file; EEXIST moves on to
        // opening the existing one.
        int fd = open(path.c_str(), base | O_CREAT | O_EXCL, kMode);
        if (fd >= 0 || errno != EEXIST) return fd;
        // If the file disappears between the two opens, the second open fails with ENOENT and the
        // loop starts over.
        fd = open(path.c_str(), existing);
        if (fd >= 0 || errno != ENOENT) {
          *existed = true;
          return fd;
        }
      }
      // After eight such races errno is still ENOENT from the last open.
      return -1;
    }
    default:
      // Unknown dispositions fail like an invalid argument; CreateFileA reports this case as
      // ERROR_INVALID_PARAMETER.
      errno = EINVAL;
      return -1;
  }
}

}  // namespace

// The defaults below serve objects that do not support an operation: each clears its count and
// fails with ERROR_INVALID_FUNCTION.
BOOL IoObject::Write(LPCVOID, DWORD, LPDWORD bytesWritten, LPOVERLAPPED) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

BOOL IoObject::Control(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD bytesReturned, LPOVERLAPPED) {
  if (bytesReturned != nullptr) *bytesReturned = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

// The status is read back from the record; a completed status is handed to CompletedResult.
BOOL IoObject::OverlappedResult(LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
  ULONG_PTR status = ReadStatus(overlapped);
  if (status == STATUS_PENDING) {
    // Nothing stays pending on a file: this record was never issued here.
    SetLastError(wait ? ERROR_INVALID_PARAMETER : ERROR_IO_INCOMPLETE);
    return FALSE;
  }
  return CompletedResult(overlapped, status, bytes);
}

// Returns the byte count stored in InternalHigh, even when the status is a failure, and turns a
// nonzero status into the thread's last error.
BOOL IoObject::CompletedResult(const OVERLAPPED* overlapped, ULONG_PTR status, LPDWORD bytes) {
  if (bytes != nullptr) *bytes = static_cast<DWORD>(overlapped->InternalHigh);
  std::uint32_t error = ErrorFromStatus(status);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD IoObject::Size(LPDWORD) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return INVALID_FILE_SIZE;
}

DWORD IoObject::Seek(LONG, PLONG, DWORD) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return INVALID_SET_FILE_POINTER;
}

// Recognises "\\\\.\\NAME", "//./NAME" and mixes of the two separators; *name gets the text after
// the four-character prefix.
bool IsDevicePath(const char* path, std::string* name) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // The && chain stops at the first mismatch, so a short string is never read past its terminator.
  if (!(separator(path[0]) && separator(path[1]) && path[2] == '.' && separator(path[3]))) {
    return false;
  }
  *name = path + 4;
  return true;
}

}  // namespace vireo::win32::kernel

using namespace vireo::win32::kernel;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                          DWORD flagsAndAttributes, HANDLE templateFile) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string deviceName;
  // Device paths are checked first and go to OpenDevice, skipping every file rule below.
  if (IsDevicePath(fileName, &deviceName)) {
    return OpenDevice(deviceName, access, shareMode, flagsAndAttributes);
  }
  if (*fileName == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Truncating needs write access, so a read-only TRUNCATE_EXISTING fails before anything is
  // opened.
  if (disposition == TRUNCATE_EXISTING && !(access & (GENERIC_WRITE | GENERIC_ALL))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Share modes have no POSIX counterpart and are not enforced.
  std::string path = PosixPath(fileName);
  bool existed = false;
  int fd = OpenWithDisposition(path, OpenFlags(access), disposition, &existed);
  if (fd < 0) {
    // Only the five known dispositions map errno; the range test relies on CREATE_NEW through
    // TRUNCATE_EXISTING being the consecutive values 1 to 5.
    SetLastError(disposition >= CREATE_NEW && disposition <= TRUNCATE_EXISTING
                     ? ErrorFromErrno(errno, path)
                     : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info {};
  // A descriptor that cannot be examined is closed as well, so nothing leaks.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // A folder is not a file to open, as on Windows without backup semantics.
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // From here the handle table holds the File, and closing the handle is what closes the
  // descriptor.
  HANDLE handle = InsertHandle(std::make_shared<File>(fd));
  // Like Windows, a successful create-or-open reports ERROR_ALREADY_EXISTS when it found the file
  // already there, and clears the error otherwise.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

// ReadFile and the wrappers after it only resolve the handle and pass the call to the object.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return FALSE;
  return object->Read(buffer, bytesToRead, bytesRead, overlapped);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return FALSE;
  return object->Write(buffer, bytesToWrite, bytesWritten, overlapped);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return INVALID_FILE_SIZE;
  return object->Size(fileSizeHigh);
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return INVALID_SET_FILE_POINTER;
  return object->Seek(distance, distanceHigh, moveMethod);
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED overlapped) {
  auto object = IoFromHandle(device);
  if (object == nullptr) return FALSE;
  return object->Control(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                         bytesReturned, overlapped);
}

BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred,
                                BOOL wait) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return FALSE;
  if (overlapped == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return object->OverlappedResult(overlapped, bytesTransferred, wait);
}

// Whatever Cancel returns, CancelIo succeeds.
BOOL WINAPI CancelIo(HANDLE file) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return FALSE;
  object->Cancel(true, nullptr);
  return TRUE;
}

// A zero result from Cancel means no matching request was found.
BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  auto object = IoFromHandle(file);
  if (object == nullptr) return FALSE;
  if (object->Cancel(false, overlapped) == 0) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string path = PosixPath(fileName);
  struct stat info {};
  // lstat does not follow links, so a link to a folder is removed as a link, while a real folder
  // is refused.
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES attributes) {
  if (pathName == nullptr || *pathName == '\0') {
    SetLastError(pathName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string path = PosixPath(pathName);
  if (mkdir(path.c_str(), 0777) != 0) {
    // A missing parent is always a missing path here.
    SetLastError(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                 : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                   : ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

// stat follows links, so a link reports the attributes of its target.
DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = PosixPath(fileName);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  // Only two attributes are reported: everything that is not a folder reads as
  // FILE_ATTRIBUTE_NORMAL.
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

}  // extern "C"
