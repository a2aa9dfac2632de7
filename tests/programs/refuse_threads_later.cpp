// Preloaded into a program under test: from the moment the file OVIDRA_REFUSE_THREADS_ONCE names
// exists, every thread the program asks for fails as when the system has none left (EAGAIN): the
// shortage that other processes make after the program has started and measured what it gets.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    static const char* const marker = std::getenv("OVIDRA_REFUSE_THREADS_ONCE");
    if (marker && ::access(marker, F_OK) == 0) return EAGAIN;
    return real(thread, attributes, start, argument);
}
