// Reading the tools' scripted steps (vireo-capture --action, vireo-scan
// --action): words of a step, numbers within a range, case-folded names, the
// settings page's rows by name.
#pragma once

#include <string>
#include <vector>

#include "settingspage/setup_page_ids.h"

namespace vireo::tools {

// The text in lower case (ASCII letters only; other bytes as they are).
std::string Lower(std::string text);

// Words separated by blanks; "…" or '…' keep blanks inside one word. False,
// with `error` set, when a quote is not closed.
bool SplitWords(const std::string& text, std::vector<std::string>& words, std::string& error);

// A whole decimal number in minimum … maximum; false for anything else.
bool ParseNumber(const std::string& text, long minimum, long maximum, long& value);

// A number row of the settings page by the name its label shows (English or
// Chinese, any case), a few plain words ("exposure", "red" …) or the id of
// one of its controls; nullptr for anything else.
const vireo::settingspage::NumberControls* FindSettingsRow(const std::string& name);

}  // namespace vireo::tools
