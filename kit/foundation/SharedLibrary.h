#pragma once

#include <string>

#include "kit/foundation/Result.h"

namespace kit {

// A system library loaded the first time something needs it rather than when the program starts.
// The desktop window (SDL2), the barcode reader (zbar), sound files (libsndfile) and the HTTP
// client (libcurl) each pull in a tree of further libraries that a headless run, or a session that
// never scans, records or asks the network before its first frame, does not use, and loading them
// at start slowed every start.
//
// Each such library has a struct of its functions, typed from its own header, and a `load()` that
// fills it once per process (from any thread) and keeps the library loaded:
//
//     const auto& sf = Sndfile::load();
//     if (!sf) return fail(sf.error());
//     SNDFILE* file = (*sf)->sf_open(path.c_str(), SFM_READ, &info);
class SharedLibrary {
public:
    // Opens the library by its versioned name (`libsndfile.so.1`); fails naming it.
    static Result<SharedLibrary> open(const std::string& soname);

    // Points `slot` at the library's function `name`; a missing one is kept for complete().
    template <class F>
    void bind(F*& slot, const char* name) {
        slot = reinterpret_cast<F*>(symbol(name));
        if (!slot && missing_.empty()) missing_ = name;
    }
    // Fails, naming the library and the function, when a bind() found nothing.
    Result<void> complete() const;

    // Fills a `Functions` struct from the library `soname` the first time it is asked for; later
    // calls return the same result, a failure included.
    template <class Functions, class BindAll>
    static const Result<const Functions*>& loadOnce(const char* soname, BindAll bindAll) {
        static const Result<const Functions*> loaded = [&]() -> Result<const Functions*> {
            auto library = open(soname);
            if (!library) return fail(library.error());
            static Functions functions;
            bindAll(*library, functions);
            if (auto bound = library->complete(); !bound) return fail(bound.error());
            return &functions;
        }();
        return loaded;
    }

private:
    SharedLibrary(std::string soname, void* handle) : soname_(std::move(soname)), handle_(handle) {}
    void* symbol(const char* name) const;

    std::string soname_;
    void* handle_ = nullptr;  // never closed: the functions stay in use until the process ends
    std::string missing_;
};

}  // namespace kit

// Defines `Struct::load()` for a struct whose members are the functions an X-macro `LIST` names
// (`#define KIT_SNDFILE_FUNCTIONS(F) F(sf_open) F(sf_close) ...`), from the library `soname`.
#define KIT_SHARED_LIBRARY_LOAD(Struct, soname, LIST)                                                 \
    inline const ::kit::Result<const Struct*>& Struct::load() {                                       \
        return ::kit::SharedLibrary::loadOnce<Struct>(                                                \
            soname, [](::kit::SharedLibrary& library, Struct& f) { LIST(KIT_SHARED_LIBRARY_BIND_) }); \
    }
#define KIT_SHARED_LIBRARY_BIND_(name) library.bind(f.name, #name);
// One member of such a struct, for a library whose functions are C's global ones:
// `KIT_SNDFILE_FUNCTIONS(KIT_SHARED_LIBRARY_FIELD)`.
#define KIT_SHARED_LIBRARY_FIELD(name) decltype(&::name) name = nullptr;
