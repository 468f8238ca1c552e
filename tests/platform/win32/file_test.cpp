// Files through CreateFileA and friends, with the Windows-style paths the
// system passes ('\' separators, no drive).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  // Makes a fresh folder for each test. mkdtemp rewrites the trailing XXXXXX of `pattern` in
  // place, which is why its buffer is passed and folder_ is read from `pattern` afterwards; if
  // creation fails, the ASSERT ends SetUp and the test body does not run.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vireo-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // The error_code overload of remove_all keeps a failed cleanup from throwing out of TearDown;
  // the folder and everything the test wrote in it are removed.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The path of `name` inside the test folder, written with backslashes.
  std::string WindowsPath(const std::string& name) const {
    std::string path = (folder_ / name).string();
    // Only forward slashes change, so an absolute host path keeps its leading root: with folder_
    // "/tmp/vireo-files-a1b2c3", name "x.bin" becomes "\tmp\vireo-files-a1b2c3\x.bin". Backslashes
    // already in `name` pass through unchanged.
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  // Writes through the host path with '/', not the Windows form. The temporary stream is destroyed
  // at the end of the statement, so the file is flushed and closed before any Win32 call looks at
  // it.
  void MakeFile(const std::string& name, const std::string& contents) {
    std::ofstream(folder_ / name, std::ios::binary) << contents;
  }

  fs::path folder_;
};

TEST_F(FileTest, DispositionsCreateOpenAndTruncateAsOnWindows) {
  // One row per disposition, with the file missing and present. A present file is pre-filled with
  // the 5 bytes "12345", so sizeAfter 5 means the contents were kept and 0 means truncated or
  // newly made.
  struct Case {
    const char* name;
    DWORD disposition;
    bool existsBefore;
    DWORD error;            // 0: the open succeeds
    DWORD lastErrorOnOpen;  // GetLastError after a successful open
    uintmax_t sizeAfter;
  };
  // Example: "create always, present" expects the open to succeed, GetLastError to read
  // ERROR_ALREADY_EXISTS rather than ERROR_SUCCESS, and the 5 bytes to be truncated to 0.
  const Case cases[] = {
      {"create new, missing", CREATE_NEW, false, 0, ERROR_SUCCESS, 0},
      {"create new, present", CREATE_NEW, true, ERROR_FILE_EXISTS, 0, 5},
      {"create always, missing", CREATE_ALWAYS, false, 0, ERROR_SUCCESS, 0},
      {"create always, present", CREATE_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, 0},
      {"open existing, missing", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, 0},
      {"open existing, present", OPEN_EXISTING, true, 0, ERROR_SUCCESS, 5},
      {"open always, missing", OPEN_ALWAYS, false, 0, ERROR_SUCCESS, 0},
      {"open always, present", OPEN_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, 5},
      {"truncate existing, missing", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, 0},
      {"truncate existing, present", TRUNCATE_EXISTING, true, 0, ERROR_SUCCESS, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, case0.bin to case9.bin, so a file made by one case cannot turn
    // the next "missing" case into a present one.
    std::string name = "case" + std::to_string(index++) + ".bin";
    if (c.existsBefore) MakeFile(name, "12345");
    // With a nonzero value here, a successful open has to set the last error itself; an open that
    // left it untouched would fail the lastErrorOnOpen check.
    SetLastError(0xBAD);
    HANDLE file =
        CreateFileA(WindowsPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (c.error != 0) {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
      EXPECT_EQ(GetLastError(), c.lastErrorOnOpen);
      EXPECT_EQ(GetFileSize(file, nullptr), c.sizeAfter);
      EXPECT_TRUE(CloseHandle(file));
    }
    // The file must exist afterwards if it was there before or the open succeeded; a failed open
    // must not create it. For "open existing, missing" this is false || false, so the file must be
    // absent.
    EXPECT_EQ(fs::exists(folder_ / name), c.existsBefore || c.error == 0);
  }
}

TEST_F(FileTest, MissingFolderIsPathNotFound) {
  std::string path = WindowsPath("no-such-folder\\image.bmp");
  // Even the creating dispositions must fail with ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND,
  // because the missing parent folder is not made.
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
    SetLastError(0);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << disposition;
  }
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileTest, WrittenBytesReadBackWithSizeAndPosition) {
  std::string path = WindowsPath("frame.bmp");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Only the first five bytes are given and the other nine are zero, so 14 bytes are written and
  // byte 3 holds 2.
  const char header[14] = {'B', 'M', 1, 2, 3};
  std::string body(40 + 300, '\x7f');
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, header, sizeof(header), &written, nullptr));
  EXPECT_EQ(written, 14u);
  EXPECT_TRUE(WriteFile(file, body.data(), static_cast<DWORD>(body.size()), &written, nullptr));
  EXPECT_EQ(written, 340u);
  CloseHandle(file);
  EXPECT_EQ(fs::file_size(folder_ / "frame.bmp"), 354u);

  file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Preset to a nonzero value so the check proves GetFileSize writes 0 into the high half for this
  // small file.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), 354u);
  EXPECT_EQ(high, 0u);
  char buffer[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, 2, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "BM");
  // FILE_END with -4 moves to 354 - 4 = 350, and SetFilePointer returns that new low position.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 350u);
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(read, 4u) << "a read past the end returns what is there";
  // At end of file ReadFile still returns TRUE; the end shows only as a zero byte count.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(read, 0u);
  // FILE_BEGIN 2, then FILE_CURRENT +1, leaves the position at 3, where the header holds 2.
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_CURRENT), 3u);
  EXPECT_TRUE(ReadFile(file, buffer, 1, &read, nullptr));
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(SetFilePointer(file, -1000, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr)) << "opened for reading only";
  CloseHandle(file);
}

TEST_F(FileTest, FoldersAttributesAndDeletion) {
  std::string folder = WindowsPath("snapshots");
  EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last path element is made; with "a" missing, "a\b" fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryA(WindowsPath("a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(folder.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // A folder is not opened as a file.
  EXPECT_EQ(CreateFileA(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  std::string file = folder + "\\one.raw";
  MakeFile("snapshots/one.raw", "raw");
  EXPECT_EQ(GetFileAttributesA(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(file.c_str()));
  EXPECT_FALSE(fs::exists(folder_ / "snapshots/one.raw"));
  // The second delete reports ERROR_FILE_NOT_FOUND, not ERROR_PATH_NOT_FOUND, because the folder
  // itself still exists.
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, FileHandlesRefuseDeviceAndEventCalls) {
  HANDLE file = CreateFileA(WindowsPath("plain").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Preset to 5 so the check proves a failed control call writes 0 to the returned count.
  DWORD returned = 5;
  EXPECT_FALSE(DeviceIoControl(file, 1, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(SetEvent(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CancelIoEx(file, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  CloseHandle(file);
  EXPECT_FALSE(ReadFile(file, &returned, 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
