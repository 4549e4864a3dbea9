// The module that brings libzip (the backup archives) into the program when it is first needed.
#include <zip.h>

extern "C" __attribute__((visibility("default"))) const char *KolvarinaModuleVersion()
{
    return zip_libzip_version();
}
