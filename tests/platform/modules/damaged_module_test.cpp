// Damaged and foreign files given to the module loader: each must fail the
// load with a Windows loader's error and leave the process running, where
// the dynamic linker alone maps a truncated file and dies touching it.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdio.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command_run.h"
#include "module_test_support.h"

namespace {

namespace fs = std::filesystem;
using vireo::modtest::IsMapped;
using vireo::modtest::TempFolder;

constexpr char kGoodModule[] = VIREO_TEST_GOOD_MODULE;
constexpr char kRegsvrTool[] = VIREO_REGSVR_TOOL;
constexpr char kCaptureTool[] = VIREO_CAPTURE_TOOL;
constexpr char kVireoModule[] = VIREO_AX_PATH;

// Yields an empty vector if the file cannot be read.
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

// The image must hold at least a full header. The callers pass the intact module or a copy of it.
ElfW(Ehdr) HeaderOf(const std::vector<char>& image) {
  ElfW(Ehdr) header{};
  std::memcpy(&header, image.data(), sizeof(header));
  return header;
}

// Trusts e_phoff and e_phnum, so it runs only on headers not yet patched.
std::vector<ElfW(Phdr)> SegmentsOf(const std::vector<char>& image) {
  ElfW(Ehdr) header = HeaderOf(image);
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  std::memcpy(segments.data(), image.data() + header.e_phoff, segments.size() * sizeof(ElfW(Phdr)));
  return segments;
}

// Cut points that hit every part of a module: inside the ELF header, the
// program headers, each segment (its start, middle and last byte), at page
// boundaries, and one byte short of the whole file.
std::set<size_t> TruncationPoints(const std::vector<char>& image) {
  ElfW(Ehdr) header = HeaderOf(image);
  // The set drops duplicate cut points.
  std::set<size_t> points = {0,
                             1,
                             4,
                             16,
                             52,
                             sizeof(ElfW(Ehdr)) - 1,
                             sizeof(ElfW(Ehdr)),
                             header.e_phoff + sizeof(ElfW(Phdr)) / 2,
                             header.e_phoff + header.e_phnum * sizeof(ElfW(Phdr)) - 1,
                             image.size() - 1};
  for (const ElfW(Phdr) & segment : SegmentsOf(image)) {
    // A segment with no file bytes has nothing to cut into.
    if (segment.p_filesz == 0) continue;
    points.insert(segment.p_offset + 1);
    points.insert(segment.p_offset + segment.p_filesz / 2);
    points.insert(segment.p_offset + segment.p_filesz - 1);
  }
  for (size_t page = 4096; page < image.size(); page += 4096) points.insert(page);
  // Cuts at or past the end would not truncate, for example a segment offset + 1 beyond a short
  // file.
  std::erase_if(points, [&](size_t point) { return point >= image.size(); });
  return points;
}

class DamagedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = ReadAll(kGoodModule);
    // More than 8192 bytes guarantees at least two page-boundary cuts.
    ASSERT_GT(image_.size(), 8192u);
  }
  // Every load used a copy in the temporary folder, so the module at its original path must never
  // be mapped.
  void TearDown() override { EXPECT_FALSE(IsMapped(kGoodModule)); }

  // Loads `bytes` as a module file named like the good one and expects the
  // Windows loader's refusal.
  void ExpectRefused(const std::vector<char>& bytes, DWORD expectedError) {
    // Each case overwrites the same file under the good module's name, so only the bytes differ.
    fs::path file = folder_.Path() / "ModTestGood.dll";
    WriteAll(file, bytes.data(), bytes.size());
    // Clearing the error first stops a stale value from matching.
    SetLastError(0);
    HMODULE module = LoadLibraryA(file.c_str());
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), expectedError);
    // A module that loads despite the expectation is freed, so later cases start unmapped.
    if (module != nullptr) FreeLibrary(module);
    EXPECT_FALSE(IsMapped(file.string())) << "a refused file stayed mapped";
  }

  std::vector<char> image_;
  TempFolder folder_;
};

TEST_F(DamagedModuleTest, TruncatedModuleFailsWithBadExeFormatAtEveryCut) {
  std::set<size_t> points = TruncationPoints(image_);
  ASSERT_GT(points.size(), 20u);
  for (size_t size : points) {
    SCOPED_TRACE("truncated to " + std::to_string(size) + " of " + std::to_string(image_.size()));
    // Each case loads a copy of the first `size` bytes.
    ExpectRefused(std::vector<char>(image_.begin(), image_.begin() + size), ERROR_BAD_EXE_FORMAT);
  }
  // The whole file still loads from the same place.
  fs::path file = folder_.Path() / "ModTestGood.dll";
  // Loading the intact bytes under the same name shows that the refusals came from the cuts, not
  // from the path.
  WriteAll(file, image_.data(), image_.size());
  HMODULE module = LoadLibraryA(file.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(DamagedModuleTest, ForeignAndInconsistentFilesFailWithBadExeFormat) {
  struct Case {
    const char* what;
    std::function<void(std::vector<char>&)> change;
  };
  // Builds a change that copies the header out, edits it, then writes it back over the image.
  auto patchHeader = [](std::function<void(ElfW(Ehdr)&)> edit) {
    return [edit](std::vector<char>& image) {
      ElfW(Ehdr) header = HeaderOf(image);
      edit(header);
      std::memcpy(image.data(), &header, sizeof(header));
    };
  };
  // Changes the first segment of `type` through `edit`.
  auto patchSegment = [](ElfW(Word) type, std::function<void(ElfW(Phdr)&, size_t)> edit) {
    // Only the first segment of the type is edited. If there is none, the headers are written back
    // unchanged.
    return [type, edit](std::vector<char>& image) {
      ElfW(Ehdr) header = HeaderOf(image);
      std::vector<ElfW(Phdr)> segments = SegmentsOf(image);
      for (ElfW(Phdr) & segment : segments) {
        if (segment.p_type != type) continue;
        edit(segment, image.size());
        break;
      }
      std::memcpy(image.data() + header.e_phoff, segments.data(),
                  segments.size() * sizeof(ElfW(Phdr)));
    };
  };
  const Case cases[] = {
      {"text file",
       [](std::vector<char>& image) {
         std::string text = "not a module\n";
         image.assign(text.begin(), text.end());
       }},
      {"zeros of a module's size",
       [](std::vector<char>& image) { std::fill(image.begin(), image.end(), 0); }},
      {"other class", patchHeader([](ElfW(Ehdr) & h) { h.e_ident[EI_CLASS] = ELFCLASS32; })},
      {"other byte order", patchHeader([](ElfW(Ehdr) & h) { h.e_ident[EI_DATA] = ELFDATA2MSB; })},
      {"other machine", patchHeader([](ElfW(Ehdr) & h) {
         // Swaps the machine so that it differs from the module's on either architecture.
         h.e_machine = h.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
       })},
      {"executable, not shared", patchHeader([](ElfW(Ehdr) & h) { h.e_type = ET_EXEC; })},
      {"relocatable object", patchHeader([](ElfW(Ehdr) & h) { h.e_type = ET_REL; })},
      {"core file", patchHeader([](ElfW(Ehdr) & h) { h.e_type = ET_CORE; })},
      {"program headers past the end",
       patchHeader([](ElfW(Ehdr) & h) { h.e_phoff = 0xFFFFFFFFFFFFFF00ull; })},
      {"program header size wrong", patchHeader([](ElfW(Ehdr) & h) { h.e_phentsize = 32; })},
      {"no program headers", patchHeader([](ElfW(Ehdr) & h) { h.e_phnum = 0; })},
      {"section headers past the end", patchHeader([](ElfW(Ehdr) & h) { h.e_shoff += 1 << 20; })},
      {"loaded segment beyond the file",
       patchSegment(PT_LOAD, [](ElfW(Phdr) & s, size_t size) { s.p_offset = size; })},
      {"loaded segment size overflowing",
       patchSegment(PT_LOAD, [](ElfW(Phdr) & s, size_t) { s.p_filesz = ~ElfW(Xword){0}; })},
      {"file bytes beyond the memory image",
       patchSegment(PT_LOAD, [](ElfW(Phdr) & s, size_t) { s.p_memsz = s.p_filesz - 1; })},
      {"dynamic section beyond the file",
       patchSegment(PT_DYNAMIC, [](ElfW(Phdr) & s, size_t size) { s.p_offset = size - 8; })},
      {"no dynamic section",
       patchSegment(PT_DYNAMIC, [](ElfW(Phdr) & s, size_t) { s.p_type = PT_NULL; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits a fresh copy, so changes never add up.
    std::vector<char> image = image_;
    c.change(image);
    ExpectRefused(image, ERROR_BAD_EXE_FORMAT);
  }
}

TEST_F(DamagedModuleTest, FolderNamedLikeAModuleIsNotFound) {
  // A directory with a module's name is reported as not found, not as a bad format.
  fs::create_directory(folder_.Path() / "Folder.dll");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA((folder_.Path() / "Folder.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

using vireo::testing::RunCommand;

// regsvr on a truncated module: a clear message and a failure status, no crash.
TEST_F(DamagedModuleTest, RegsvrReportsATruncatedModuleAndExitsCleanly) {
  fs::path file = folder_.Path() / "t.ax";
  // Only the first 4096 bytes are written.
  WriteAll(file, image_.data(), 4096);
  auto [status, output] = RunCommand(std::string(kRegsvrTool) + " /s " + file.string());
  EXPECT_EQ(status, 3) << output;
  EXPECT_NE(output.find("not a valid module"), std::string::npos) << output;
  EXPECT_NE(output.find("193"), std::string::npos) << output;
}

// A registered filter module damaged later: the capture tool cannot create
// the filter and says why, instead of dying inside the loader.
TEST_F(DamagedModuleTest, CaptureToolReportsARegisteredModuleDamagedLater) {
  fs::path module = folder_.Path() / "Vireo.ax";
  // The intact copy is registered first and cut afterwards, so the registration points at a file
  // damaged after the fact.
  fs::copy_file(kVireoModule, module);
  auto [registered, registerOutput] =
      RunCommand(std::string(kRegsvrTool) + " /s " + module.string());
  ASSERT_EQ(registered, 0) << registerOutput;
  fs::resize_file(module, 4096);

  auto [status, output] = RunCommand(std::string(kCaptureTool) + " --fast --no-save -n 1");
  EXPECT_EQ(status, 3) << output;
  EXPECT_NE(output.find("0x800700C1"), std::string::npos) << output;
  EXPECT_NE(output.find("damaged"), std::string::npos) << output;

  // Registered again from an intact copy, the module works for the others.
  fs::copy_file(kVireoModule, module, fs::copy_options::overwrite_existing);
  auto [unregistered, unregisterOutput] =
      RunCommand(std::string(kRegsvrTool) + " /u /s " + module.string());
  EXPECT_EQ(unregistered, 0) << unregisterOutput;
}

}  // namespace
