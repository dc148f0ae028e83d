#include "net/curl_library.hpp"

#include <string>

#include "net/http_client.hpp"
#include "util/shared_library.hpp"

namespace tavrin {

CurlLibrary::CurlLibrary(const char* soname) {
    // Once complete, never closed: transfers on detached workers may outlive any owner.
    try {
        SharedLibrary library(soname);
        library.resolve("curl_global_init", global_init);
        library.resolve("curl_easy_init", easy_init);
        library.resolve("curl_easy_cleanup", easy_cleanup);
        library.resolve("curl_easy_setopt", easy_setopt);
        library.resolve("curl_easy_perform", easy_perform);
        library.resolve("curl_easy_getinfo", easy_getinfo);
        library.resolve("curl_easy_strerror", easy_strerror);
        library.resolve("curl_slist_append", slist_append);
        library.resolve("curl_slist_free_all", slist_free_all);
        library.resolve("curl_mime_init", mime_init);
        library.resolve("curl_mime_free", mime_free);
        library.resolve("curl_mime_addpart", mime_addpart);
        library.resolve("curl_mime_name", mime_name);
        library.resolve("curl_mime_data", mime_data);
        library.resolve("curl_mime_filename", mime_filename);
        library.resolve("curl_mime_type", mime_type);
        library.resolve("curl_multi_init", multi_init);
        library.resolve("curl_multi_cleanup", multi_cleanup);
        library.resolve("curl_multi_setopt", multi_setopt);
        library.resolve("curl_multi_add_handle", multi_add_handle);
        library.resolve("curl_multi_remove_handle", multi_remove_handle);
        library.resolve("curl_multi_perform", multi_perform);
        library.resolve("curl_multi_poll", multi_poll);
        library.resolve("curl_multi_wakeup", multi_wakeup);
        library.resolve("curl_multi_info_read", multi_info_read);
        library.resolve("curl_share_init", share_init);
        library.resolve("curl_share_cleanup", share_cleanup);
        library.resolve("curl_share_setopt", share_setopt);
        if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpError("The HTTP client could not be started.");
        library.keep();
    } catch (const HttpError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw HttpError(
            std::string("The HTTP client could not be started: libcurl could not be loaded: ") +
            e.what());
    }
}

const CurlLibrary& curl_library() {
    // A static's initialisation runs once, other threads wait for it, and one that throws is
    // tried again by the next caller.
    static const CurlLibrary library("libcurl.so.4");
    return library;
}

}  // namespace tavrin
