/*
 * Loads libzbar.so.0 and binds each function listed in KIT_ZBAR_FUNCTIONS to the Zbar field of the
 * same name.
 */
#include "kit/services/camera/Zbar.h"

namespace kit {

const Result<const Zbar*>& Zbar::load() {
    return SharedLibrary::loadOnce<Zbar>("libzbar.so.0", [](SharedLibrary& library, Zbar& f) {
// Each name serves both as the field filled and, stringized, as the symbol looked up.
#define KIT_ZBAR_BIND(name) library.bind(f.name, #name);
        KIT_ZBAR_FUNCTIONS(KIT_ZBAR_BIND)
#undef KIT_ZBAR_BIND
    });
}

}  // namespace kit
