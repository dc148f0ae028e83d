#include "net/curl_library.hpp"

#include <dlfcn.h>

#include <string>

#include "net/http_client.hpp"

namespace tavrin {
namespace {

// The loader's reason for the last failure (dlerror is kept per thread).
[[noreturn]] void fail_to_load(void* library) {
    const char* reason = dlerror();
    std::string text =
        std::string("The HTTP client could not be started: libcurl could not be loaded: ") +
        (reason != nullptr ? reason : "unknown reason");
    if (library != nullptr) dlclose(library);
    throw HttpError(text);
}

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) fail_to_load(library);
    function = reinterpret_cast<Function>(symbol);
}

}  // namespace

CurlLibrary::CurlLibrary(const char* soname) {
    // Once complete, never closed: transfers on detached workers may outlive any owner.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail_to_load(nullptr);
    resolve(library, "curl_global_init", global_init);
    resolve(library, "curl_easy_init", easy_init);
    resolve(library, "curl_easy_cleanup", easy_cleanup);
    resolve(library, "curl_easy_setopt", easy_setopt);
    resolve(library, "curl_easy_perform", easy_perform);
    resolve(library, "curl_easy_getinfo", easy_getinfo);
    resolve(library, "curl_easy_strerror", easy_strerror);
    resolve(library, "curl_slist_append", slist_append);
    resolve(library, "curl_slist_free_all", slist_free_all);
    resolve(library, "curl_mime_init", mime_init);
    resolve(library, "curl_mime_free", mime_free);
    resolve(library, "curl_mime_addpart", mime_addpart);
    resolve(library, "curl_mime_name", mime_name);
    resolve(library, "curl_mime_data", mime_data);
    resolve(library, "curl_mime_filename", mime_filename);
    resolve(library, "curl_mime_type", mime_type);
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        dlclose(library);
        throw HttpError("The HTTP client could not be started.");
    }
}

const CurlLibrary& curl_library() {
    // A static's initialisation runs once, other threads wait for it, and one that throws is
    // tried again by the next caller.
    static const CurlLibrary library("libcurl.so.4");
    return library;
}

}  // namespace tavrin
