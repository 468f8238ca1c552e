// The module's last constructor and destructor. Constructors of a module run
// in link order and destructors in reverse, so this object goes after every
// library of the module: with GCC the driver adds it after them (a specs file
// puts it before the end files), otherwise it is taken from the last archive
// on the module's link line.
extern "C" __attribute__((visibility("hidden"))) void VireoDllMainAttach();
extern "C" __attribute__((visibility("hidden"))) void VireoDllMainDetach();

extern "C" __attribute__((visibility("hidden"))) const int VireoDllMainEntryAnchor = 1;

namespace {

__attribute__((constructor)) void AttachModule() {
  VireoDllMainAttach();
}

__attribute__((destructor)) void DetachModule() {
  VireoDllMainDetach();
}

}  // namespace
