// The module's choice between its English and its Simplified Chinese
// property-page resources, made once when the module is loaded into a
// process.
#pragma once

#include <windows.h>

// Reads the user's default language and sets the flag when it is exactly
// Simplified Chinese (0x0804); every other language, other Chinese variants
// included, leaves it 0. Called from DllMain on process attach.
void ChooseResourceLanguage();

// 1 for the Chinese resources, 0 for the English ones.
BOOL ResourceLanguageFlag();
