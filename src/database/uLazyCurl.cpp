// The libcurl functions the program calls, each passing the call on to the library of the
// module loaded at the first call (see TAppModules). The program is linked against these
// instead of libcurl, whose TLS, Kerberos, LDAP and SSH libraries would otherwise be mapped
// at every start. A function used for the first time is added to the list below.
#define CURL_DISABLE_TYPECHECK
#include "uLazyFunctions.h"

#include <cstdarg>
#include <curl/curl.h>

#define KOLVARINA_CURL_FUNCTIONS(X)                                                                \
    X(curl_global_init)                                                                            \
    X(curl_easy_init)                                                                              \
    X(curl_easy_cleanup)                                                                           \
    X(curl_easy_setopt)                                                                            \
    X(curl_easy_getinfo)                                                                           \
    X(curl_easy_perform)                                                                           \
    X(curl_easy_strerror)                                                                          \
    X(curl_slist_append)                                                                           \
    X(curl_slist_free_all)

KOLVARINA_MODULE_API(TAppModule::Curl, KOLVARINA_CURL_FUNCTIONS)

CURLcode curl_global_init(long AFlags)
{
    return Api().curl_global_init(AFlags);
}

CURL *curl_easy_init()
{
    return Api().curl_easy_init();
}

void curl_easy_cleanup(CURL *AHandle)
{
    Api().curl_easy_cleanup(AHandle);
}

// An option takes one argument, whose type its number tells: a long, a pointer, a function
// or a curl_off_t (what libcurl itself reads from the list).
CURLcode curl_easy_setopt(CURL *AHandle, CURLoption AOption, ...)
{
    va_list arguments;
    va_start(arguments, AOption);
    CURLcode result;
    if (AOption < CURLOPTTYPE_OBJECTPOINT)
        result = Api().curl_easy_setopt(AHandle, AOption, va_arg(arguments, long));
    else if (AOption < CURLOPTTYPE_FUNCTIONPOINT)
        result = Api().curl_easy_setopt(AHandle, AOption, va_arg(arguments, void *));
    else if (AOption < CURLOPTTYPE_OFF_T)
        result = Api().curl_easy_setopt(AHandle, AOption, va_arg(arguments, void (*)()));
    else if (AOption < CURLOPTTYPE_BLOB)
        result = Api().curl_easy_setopt(AHandle, AOption, va_arg(arguments, curl_off_t));
    else
        result = Api().curl_easy_setopt(AHandle, AOption, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL *AHandle, CURLINFO AInfo, ...)
{
    va_list arguments;
    va_start(arguments, AInfo);
    const CURLcode result = Api().curl_easy_getinfo(AHandle, AInfo, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL *AHandle)
{
    return Api().curl_easy_perform(AHandle);
}

const char *curl_easy_strerror(CURLcode ACode)
{
    return Api().curl_easy_strerror(ACode);
}

curl_slist *curl_slist_append(curl_slist *AList, const char *AText)
{
    return Api().curl_slist_append(AList, AText);
}

void curl_slist_free_all(curl_slist *AList)
{
    Api().curl_slist_free_all(AList);
}
