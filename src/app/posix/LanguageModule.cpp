// The language module on Linux: a shared library that exports its table as one data symbol.
#include "LanguageModule.h"

#include <dlfcn.h>

#include "Texts.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORLAN_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORLAN_SANITIZED_BUILD 1
#endif
#endif

namespace quorlan {
namespace {

// Loads a library by name, searching as for a call from this program file.
void* OpenLibrary(const char* name) {
#if defined(QUORLAN_SANITIZED_BUILD)
    // The sanitizer run-times intercept dlopen and call it from inside their own library, so the
    // search would use that library's RUNPATH instead of the program's and miss the module beside
    // the program. dlmopen into the base namespace is the same load and is not intercepted.
    return ::dlmopen(LM_ID_BASE, name, RTLD_NOW | RTLD_LOCAL);
#else
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
#endif
}

}  // namespace

const QuorlanTextTable* LoadLanguageModuleTable() {
    // The bare name: the search finds the module beside the program file through its RUNPATH.
    void* handle = OpenLibrary(LANGUAGE_MODULE_FILE);
    if (handle == nullptr) {
        return nullptr;
    }
    const auto* table =
        static_cast<const QuorlanTextTable*>(::dlsym(handle, QUORLAN_TEXT_TABLE_SYMBOL));
    if (table == nullptr || !TextTableIsUsable(*table)) {
        // Not a language module of ours: nothing of it was used, so it may go again.
        ::dlclose(handle);
        return nullptr;
    }
    // The handle is kept open for good: the module's texts are read for the rest of the run.
    return table;
}

}  // namespace quorlan
