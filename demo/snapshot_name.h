// Where snapshots go and what they are called: P<month><day><hour><minute>
// <second> in the program's folder (or a folder the user chose). The camera
// library adds the extensions, and a suffix when a name is taken.
#pragma once

#include <windows.h>

#include <string>

// The folder of the running program, ending in its separator: the program
// file's full path cut after its last separator ('\' or '/').
std::string ProgramFolder();

// folder + "P" + MMDDhhmmss of `time`; folder ends in a separator or is empty.
std::string SnapshotBasePath(const std::string& folder, const SYSTEMTIME& time);
