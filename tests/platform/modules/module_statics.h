// Static initialisers living in static libraries linked into a test module.
#pragma once

namespace vireo::modtest {

// True once the static initialisers of both libraries have run.
bool StaticLibrariesReady();
bool InnerStaticLibraryReady();

}  // namespace vireo::modtest
