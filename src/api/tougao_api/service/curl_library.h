// The libcurl functions the HTTPS client calls, reached through one table.
//
// Where the build knows libcurl's soname (SCRIVORA_CURL_SONAME, ELF systems)
// the library is loaded by that name when the first request needs it, not
// when the program starts: libcurl and the TLS, Kerberos, LDAP and SSH
// libraries it pulls in took a good part of the program's start-up, all
// before a window that needs none of them could paint. Elsewhere the table
// holds the functions of the libcurl the program links.
#pragma once

#include <curl/curl.h>

#include "utils/result.h"

struct CurlLibrary {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_share_init) share_init;
    decltype(&curl_share_setopt) share_setopt;
    decltype(&curl_share_cleanup) share_cleanup;
};

// libcurl, loaded and initialised (curl_global_init) by the first call from
// any thread; every later call answers the same, a failure included (the
// library missing, a function missing from it, its initialisation failed).
// The library stays loaded to the end: a worker may still be posting at exit.
Result<const CurlLibrary*> curl_library();
