// libcurl, loaded when the first request is made rather than when the program starts: its
// dependencies (TLS, Kerberos, LDAP, SSH, …) cost more to map than a locally answered command
// takes, and most runs of the command line never reach the network.
#pragma once

#include <curl/curl.h>

namespace tavrin {

// The libcurl functions the HTTP client calls, typed from curl's own declarations.
struct CurlLibrary {
    // Opens the shared library `soname`, resolves every function and runs curl_global_init.
    // Throws HttpError "The HTTP client could not be started: libcurl could not be loaded: …"
    // with the loader's reason when the library or one of its functions is missing.
    explicit CurlLibrary(const char* soname);

    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_mime_init) mime_init;
    decltype(&::curl_mime_free) mime_free;
    decltype(&::curl_mime_addpart) mime_addpart;
    decltype(&::curl_mime_name) mime_name;
    decltype(&::curl_mime_data) mime_data;
    decltype(&::curl_mime_filename) mime_filename;
    decltype(&::curl_mime_type) mime_type;
    // The connection cache of HttpSession: a multi handle, and a share for TLS sessions.
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_share_setopt) share_setopt;
};

// The system's libcurl (libcurl.so.4), loaded and initialised once, on the first call from any
// thread; it stays loaded until the process ends. A failed load throws (as above) and is tried
// again on the next call.
const CurlLibrary& curl_library();

}  // namespace tavrin
