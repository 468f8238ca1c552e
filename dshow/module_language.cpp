#include "dshow/module_language.h"

#include <windows.h>

#include <atomic>

namespace {

// Written once on process attach, before any object exists; pages created on
// any thread read it afterwards.
std::atomic<BOOL> g_languageFlag{FALSE};

}  // namespace

void ChooseResourceLanguage() {
  const LANGID language = GetUserDefaultLangID();
  const bool simplifiedChinese =
      PRIMARYLANGID(language) == LANG_CHINESE && SUBLANGID(language) == SUBLANG_CHINESE_SIMPLIFIED;
  g_languageFlag.store(simplifiedChinese ? TRUE : FALSE, std::memory_order_relaxed);
}

BOOL ResourceLanguageFlag() {
  return g_languageFlag.load(std::memory_order_relaxed);
}
