#include "kit/foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace kit {

Result<SharedLibrary> SharedLibrary::open(const std::string& soname) {
    // Local: the library's symbols resolve only through this handle and never stand in for another's.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return fail("cannot load " + soname + (why ? std::string(": ") + why : std::string()));
    }
    return SharedLibrary(soname, handle);
}

void* SharedLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

Result<void> SharedLibrary::complete() const {
    if (missing_.empty()) return {};
    return fail(soname_ + " lacks " + missing_);
}

}  // namespace kit
