#pragma once

#include <zbar.h>

#include "kit/foundation/SharedLibrary.h"

namespace kit {

#define KIT_ZBAR_FUNCTIONS(F)        \
    F(zbar_image_create)             \
    F(zbar_image_destroy)            \
    F(zbar_image_set_format)         \
    F(zbar_image_set_size)           \
    F(zbar_image_set_data)           \
    F(zbar_image_free_data)          \
    F(zbar_image_first_symbol)       \
    F(zbar_image_scanner_create)     \
    F(zbar_image_scanner_destroy)    \
    F(zbar_image_scanner_set_config) \
    F(zbar_scan_image)               \
    F(zbar_symbol_next)              \
    F(zbar_symbol_get_type)          \
    F(zbar_symbol_get_data)          \
    F(zbar_symbol_get_data_length)

// ZBar's functions, loaded the first time a picture is scanned for codes. (ZBar's C interface lives
// in the namespace `zbar` when compiled as C++.)
struct Zbar {
#define KIT_ZBAR_FIELD(name) decltype(&::zbar::name) name = nullptr;
    KIT_ZBAR_FUNCTIONS(KIT_ZBAR_FIELD)
#undef KIT_ZBAR_FIELD

    static const Result<const Zbar*>& load();
};

KIT_SHARED_LIBRARY_LOAD(Zbar, "libzbar.so.0", KIT_ZBAR_FUNCTIONS)

}  // namespace kit
