// The module that brings libcurl (HTTPS and mail) into the program when it is first needed.
#include <curl/curl.h>

extern "C" __attribute__((visibility("default"))) const char *KolvarinaModuleVersion()
{
    return curl_version();
}
