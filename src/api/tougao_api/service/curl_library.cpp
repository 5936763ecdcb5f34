#include "api/tougao_api/service/curl_library.h"

#include <string>
#include <type_traits>

#ifdef SCRIVORA_CURL_SONAME
#include <dlfcn.h>
#endif

namespace {

#ifdef SCRIVORA_CURL_SONAME

Result<CurlLibrary> load()
{
    // By the soname alone, so the dynamic loader searches the same places in
    // the same order as for a library the program links, and finds the same
    // libcurl. RTLD_NOW binds libcurl and every library below it now: one
    // missing, or lacking a symbol, is this error and not the end of the
    // program in the middle of a request. RTLD_LOCAL keeps their symbols out
    // of the program's global scope: the program never looks them up there.
    void* handle = dlopen(SCRIVORA_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // glibc keeps the text of dlerror for each thread.
        const char* why = dlerror();  // NOLINT(concurrency-mt-unsafe)
        return fail(std::string("cannot load libcurl (" SCRIVORA_CURL_SONAME "): ") +
                    (why != nullptr ? why : "no reason given"));
    }
    CurlLibrary library{};
    decltype(&curl_global_init) global_init = nullptr;
    const char* missing = nullptr;
    const auto bind = [handle, &missing](const char* name, auto& slot) {
        if (missing != nullptr) return;
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr) {
            missing = name;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind("curl_global_init", global_init);
    bind("curl_easy_init", library.easy_init);
    bind("curl_easy_cleanup", library.easy_cleanup);
    bind("curl_easy_setopt", library.easy_setopt);
    bind("curl_easy_perform", library.easy_perform);
    bind("curl_easy_getinfo", library.easy_getinfo);
    bind("curl_easy_strerror", library.easy_strerror);
    bind("curl_slist_append", library.slist_append);
    bind("curl_slist_free_all", library.slist_free_all);
    bind("curl_share_init", library.share_init);
    bind("curl_share_setopt", library.share_setopt);
    bind("curl_share_cleanup", library.share_cleanup);
    if (missing != nullptr) return fail(std::string("libcurl (" SCRIVORA_CURL_SONAME ") has no ") + missing);
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl could not be initialised");
    return library;
}

#else

Result<CurlLibrary> load()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl could not be initialised");
    return CurlLibrary{
        .easy_init = curl_easy_init,
        .easy_cleanup = curl_easy_cleanup,
        .easy_setopt = curl_easy_setopt,
        .easy_perform = curl_easy_perform,
        .easy_getinfo = curl_easy_getinfo,
        .easy_strerror = curl_easy_strerror,
        .slist_append = curl_slist_append,
        .slist_free_all = curl_slist_free_all,
        .share_init = curl_share_init,
        .share_setopt = curl_share_setopt,
        .share_cleanup = curl_share_cleanup,
    };
}

#endif

}  // namespace

Result<const CurlLibrary*> curl_library()
{
    // curl_global_init is not thread-safe: the first caller of any thread
    // loads and initialises, a caller meanwhile waits for it. Never
    // destroyed: a worker may still be posting at exit.
    static const Result<CurlLibrary>* const loaded = new Result<CurlLibrary>(load());
    if (!*loaded) return fail(loaded->error());
    return &loaded->value();
}
