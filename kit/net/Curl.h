#pragma once

#include <curl/curl.h>

#include "kit/foundation/SharedLibrary.h"

namespace kit {

#define KIT_CURL_FUNCTIONS(F)   \
    F(curl_global_init)         \
    F(curl_easy_init)           \
    F(curl_easy_setopt)         \
    F(curl_easy_perform)        \
    F(curl_easy_getinfo)        \
    F(curl_easy_cleanup)        \
    F(curl_easy_strerror)       \
    F(curl_slist_append)        \
    F(curl_slist_free_all)      \
    F(curl_multi_init)          \
    F(curl_multi_cleanup)       \
    F(curl_multi_add_handle)    \
    F(curl_multi_remove_handle) \
    F(curl_multi_perform)       \
    F(curl_multi_info_read)     \
    F(curl_multi_poll)          \
    F(curl_multi_wakeup)        \
    F(curl_share_init)          \
    F(curl_share_setopt)

// libcurl's functions, loaded the first time a request is made (on the thread that makes it): the
// library and the two dozen it pulls in (TLS, HTTP/2, IDN, LDAP, Kerberos...) cost every start
// their loading, and the first frame needs no answer from the network.
struct Curl {
    KIT_CURL_FUNCTIONS(KIT_SHARED_LIBRARY_FIELD)

    static const Result<const Curl*>& load();
};

KIT_SHARED_LIBRARY_LOAD(Curl, "libcurl.so.4", KIT_CURL_FUNCTIONS)

}  // namespace kit
