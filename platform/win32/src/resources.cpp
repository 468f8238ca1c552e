// Resources registered per module instance, and LoadStringA/LoadStringW.
#include "vireo/win32/resources.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules_internal.h"
#include "resources_internal.h"
#include "text_utf8.h"

namespace {

// Each instance maps to the tables registered for it, in registration order. Only the pointers are
// stored and nothing here frees them, so a table must stay mapped until it is unregistered or
// dropped.
struct ResourceState {
  std::mutex mutex;
  std::unordered_map<HINSTANCE, std::vector<const vireo::win32::ModuleResources*>> byInstance;
};

ResourceState& State() {
  // Never destroyed: modules withdraw their tables during process exit.
  static auto* state = new ResourceState;
  return *state;
}

// The string `id` of `instance` (NULL: the program), copied while the
// module's tables are known to be mapped. On failure sets the Win32 error.
std::optional<std::string> FindString(HINSTANCE instance, UINT id) {
  if (instance == nullptr) instance = vireo::win32::modules::ProgramInstance();
  ResourceState& state = State();
  std::lock_guard lock(state.mutex);
  // Set only when some table of the instance has at least one string. A missing id then reports
  // name-not-found, and an instance with no strings at all reports type-not-found.
  bool hasStrings = false;
  auto tables = state.byInstance.find(instance);
  if (tables != state.byInstance.end()) {
    for (const vireo::win32::ModuleResources* resources : tables->second) {
      for (const vireo::win32::StringResource& entry : resources->strings) {
        hasStrings = true;
        if (entry.id == id && entry.text != nullptr) return std::string(entry.text);
      }
    }
  }
  SetLastError(hasStrings ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return std::nullopt;
}

// The entry `name` among the tables of `instance` chosen by `pick`
// (strings excluded), or null with the Win32 error set.
template <typename Entry, typename Pick>
const Entry* FindEntry(HINSTANCE instance, LPCSTR name, Pick pick) {
  // Only integer ids made with MAKEINTRESOURCE are looked up. A string name always fails with
  // name-not-found, even when the instance has tables of this kind.
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (instance == nullptr) instance = vireo::win32::modules::ProgramInstance();
  ResourceState& state = State();
  std::lock_guard lock(state.mutex);
  auto tables = state.byInstance.find(instance);
  bool hasKind = false;
  const Entry* found = nullptr;
  if (tables != state.byInstance.end()) {
    for (const vireo::win32::ModuleResources* resources : tables->second) {
      // Tables with no entries of the picked kind are skipped and do not count toward hasKind.
      if (pick(*resources).empty()) continue;
      hasKind = true;
      // `found` is carried from table to table so that `choose` can keep or replace the best entry
      // so far. Dialogs may be replaced by a better language in a later table; images keep the
      // first match.
      found = pick.choose(pick(*resources), static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)),
                          found);
    }
  }
  if (found == nullptr) {
    SetLastError(hasKind ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  }
  return found;
}

// Rank of a template's language against the wanted one: lower is better.
int LanguageRank(LANGID have, LANGID want) {
  if (have == want) return 0;
  if (PRIMARYLANGID(have) == PRIMARYLANGID(want)) return 1;
  if (PRIMARYLANGID(have) == LANG_NEUTRAL) return 2;
  return 3;
}

struct DialogPick {
  LANGID language;
  std::span<const vireo::win32::DialogResource> operator()(
      const vireo::win32::ModuleResources& r) const {
    return r.dialogs;
  }
  const vireo::win32::DialogResource* choose(std::span<const vireo::win32::DialogResource> table,
                                             UINT id,
                                             const vireo::win32::DialogResource* best) const {
    for (const auto& entry : table) {
      if (entry.id != id) continue;
      // The comparison is strict, so on equal rank the entry met first stays. With two tables the
      // earlier registered one wins ties.
      if (best == nullptr ||
          LanguageRank(entry.language, language) < LanguageRank(best->language, language)) {
        best = &entry;
      }
    }
    return best;
  }
};

struct ImagePick {
  bool icons;
  std::span<const vireo::win32::ImageResource> operator()(
      const vireo::win32::ModuleResources& r) const {
    return icons ? r.icons : r.bitmaps;
  }
  const vireo::win32::ImageResource* choose(std::span<const vireo::win32::ImageResource> table,
                                            UINT id,
                                            const vireo::win32::ImageResource* best) const {
    // Once an earlier table has matched, later tables are not searched.
    if (best != nullptr) return best;
    for (const auto& entry : table) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }
};

}  // namespace

namespace vireo::win32 {

const DialogResource* FindDialogResource(HINSTANCE instance, LPCSTR name, LANGID language) {
  return FindEntry<DialogResource>(instance, name, DialogPick{language});
}

const ImageResource* FindIconResource(HINSTANCE instance, LPCSTR name) {
  return FindEntry<ImageResource>(instance, name, ImagePick{true});
}

const ImageResource* FindBitmapResource(HINSTANCE instance, LPCSTR name) {
  return FindEntry<ImageResource>(instance, name, ImagePick{false});
}

void RegisterModuleResources(HINSTANCE instance, const ModuleResources* resources) {
  // A null instance or null tables are ignored rather than registered.
  if (instance == nullptr || resources == nullptr) return;
  ResourceState& state = State();
  std::lock_guard lock(state.mutex);
  auto& tables = state.byInstance[instance];
  // The same table is never listed twice, so repeated registration does not make lookups visit it
  // twice.
  if (std::find(tables.begin(), tables.end(), resources) == tables.end()) {
    tables.push_back(resources);
  }
}

void UnregisterModuleResources(HINSTANCE instance, const ModuleResources* resources) {
  ResourceState& state = State();
  std::lock_guard lock(state.mutex);
  auto tables = state.byInstance.find(instance);
  if (tables == state.byInstance.end()) return;
  std::erase(tables->second, resources);
  // The map entry is removed once empty, so an instance with no tables left has no entry.
  if (tables->second.empty()) state.byInstance.erase(tables);
}

namespace resources {

void DropModuleResources(HINSTANCE instance) {
  ResourceState& state = State();
  std::lock_guard lock(state.mutex);
  // Removes every table of the instance at once, whichever module registered it, and is a no-op
  // for an unknown instance.
  state.byInstance.erase(instance);
}

}  // namespace resources

}  // namespace vireo::win32

extern "C" {

// Copies at most bufferMax - 1 bytes and a NUL, and returns the bytes copied
// (0 and an empty buffer when the string is missing). A cut never splits a
// UTF-8 character, so a short buffer still holds valid text.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  // An unusable buffer is rejected before lookup and is left untouched.
  if (buffer == nullptr || bufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::string> text = FindString(instance, id);
  if (!text) {
    buffer[0] = '\0';
    return 0;
  }
  size_t length = std::min(text->size(), static_cast<size_t>(bufferMax - 1));
  // The loop steps back over UTF-8 continuation bytes (10xxxxxx) so a cut lands on a character
  // start. For example, text "é" (C3 A9) with bufferMax 2 starts at length 1; byte A9 is a
  // continuation, so length becomes 0 and only the NUL is written.
  while (length > 0 && length < text->size() &&
         (static_cast<unsigned char>((*text)[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(buffer, text->data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

// As LoadStringA, counted in WCHARs (one per character).
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::string> text = FindString(instance, id);
  if (!text) {
    buffer[0] = L'\0';
    return 0;
  }
  std::wstring wide = vireo::win32::text::DecodeUtf8(*text);
  // The string is decoded first, so the limit counts decoded WCHARs, not UTF-8 bytes. With
  // bufferMax 1 only the terminating NUL is written and 0 is returned.
  size_t length = std::min(wide.size(), static_cast<size_t>(bufferMax - 1));
  std::wmemcpy(buffer, wide.data(), length);
  buffer[length] = L'\0';
  return static_cast<int>(length);
}

}  // extern "C"
