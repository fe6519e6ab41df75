// libcurl opened at the first request instead of at start: a process that
// never goes online (the window waiting in the tray, `korvane --help`)
// never maps it, nor the TLS and directory libraries it brings. The few
// libcurl functions the core calls are defined here and forward to the
// library, so the code that uses them is the same on every system.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <type_traits>

namespace {

struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
};

// Null when the library or one of its functions is missing: every request
// then fails as one whose transfer could not start. Bound lazily: binding
// all of libcurl and its libraries at once was a tenth of a pull's work.
const CurlLibrary* curl_library() {
    static const CurlLibrary* const library = []() -> const CurlLibrary* {
        void* handle = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
        if (!handle) return nullptr;
        static CurlLibrary lib;
        bool complete = true;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
            complete = complete && fn != nullptr;
        };
        bind(lib.global_init, "curl_global_init");
        bind(lib.easy_init, "curl_easy_init");
        bind(lib.easy_setopt, "curl_easy_setopt");
        bind(lib.easy_perform, "curl_easy_perform");
        bind(lib.easy_getinfo, "curl_easy_getinfo");
        bind(lib.easy_cleanup, "curl_easy_cleanup");
        bind(lib.easy_strerror, "curl_easy_strerror");
        bind(lib.slist_append, "curl_slist_append");
        bind(lib.slist_free_all, "curl_slist_free_all");
        bind(lib.free, "curl_free");
        bind(lib.url, "curl_url");
        bind(lib.url_cleanup, "curl_url_cleanup");
        bind(lib.url_set, "curl_url_set");
        bind(lib.url_get, "curl_url_get");
        return complete ? &lib : nullptr;
    }();
    return library;
}

// Any function pointer passes through the option list unchanged.
using AnyFunction = void (*)();

// The URL handle curl_url_get reads (const in newer releases of libcurl).
template <class F>
struct FirstParameter;
template <class R, class First, class... Rest>
struct FirstParameter<R(First, Rest...)> {
    using type = First;
};
using UrlGetHandle = FirstParameter<decltype(curl_url_get)>::type;

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->easy_init() : nullptr;
}

// The option's number says the type of its one value, as in libcurl.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const CurlLibrary* lib = curl_library();
    if (!lib) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc = CURLE_BAD_FUNCTION_ARGUMENT;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = lib->easy_setopt(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = lib->easy_setopt(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = lib->easy_setopt(curl, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = lib->easy_setopt(curl, option, va_arg(args, curl_off_t));
    } else {
        rc = lib->easy_setopt(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->easy_perform(curl) : CURLE_FAILED_INIT;
}

// Every piece of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const CurlLibrary* lib = curl_library();
    if (!lib) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode rc = lib->easy_getinfo(curl, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

void curl_easy_cleanup(CURL* curl) {
    if (const CurlLibrary* lib = curl_library()) lib->easy_cleanup(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->easy_strerror(code) : "";
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    if (const CurlLibrary* lib = curl_library()) lib->slist_free_all(list);
}

void curl_free(void* p) {
    if (const CurlLibrary* lib = curl_library()) lib->free(p);
}

CURLU* curl_url() {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (const CurlLibrary* lib = curl_library()) lib->url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(UrlGetHandle handle, CURLUPart what, char** part, unsigned int flags) {
    const CurlLibrary* lib = curl_library();
    return lib ? lib->url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
