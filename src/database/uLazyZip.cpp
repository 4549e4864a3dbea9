// The libzip functions the program calls, each passing the call on to the library of the
// module loaded at the first call (see TAppModules): only a backup or a restore needs ZIP.
// A function used for the first time is added to the list below.
#include "uLazyFunctions.h"

#include <cstdarg>
#include <zip.h>

// The list is expanded twice by the macro below: once to declare a pointer member per name, once
// to look that name up in the library. A wrapper whose name is left out of the list therefore
// fails to compile, because the table has no such member. zip_source_make_command_bitmap is absent
// on purpose, as it never reaches the library.
#define KOLVARINA_ZIP_FUNCTIONS(X)                                                                 \
    X(zip_close)                                                                                   \
    X(zip_dir_add)                                                                                 \
    X(zip_discard)                                                                                 \
    X(zip_error_code_zip)                                                                          \
    X(zip_error_fini)                                                                              \
    X(zip_error_init)                                                                              \
    X(zip_error_init_with_code)                                                                    \
    X(zip_error_set)                                                                               \
    X(zip_error_strerror)                                                                          \
    X(zip_error_to_data)                                                                           \
    X(zip_fclose)                                                                                  \
    X(zip_file_add)                                                                                \
    X(zip_file_get_error)                                                                          \
    X(zip_fopen_index)                                                                             \
    X(zip_fread)                                                                                   \
    X(zip_get_archive_comment)                                                                     \
    X(zip_get_name)                                                                                \
    X(zip_get_num_entries)                                                                         \
    X(zip_name_locate)                                                                             \
    X(zip_open)                                                                                    \
    X(zip_open_from_source)                                                                        \
    X(zip_set_archive_comment)                                                                     \
    X(zip_set_file_compression)                                                                    \
    X(zip_source_buffer)                                                                           \
    X(zip_source_file)                                                                             \
    X(zip_source_free)                                                                             \
    X(zip_source_function_create)                                                                  \
    X(zip_source_seek_compute_offset)                                                              \
    X(zip_stat_index)                                                                              \
    X(zip_stat_init)                                                                               \
    X(zip_strerror)

// Has to follow both zip.h and the list, since each member takes its type from the header's
// declaration. The table is a function-local static: threads that race to the first call wait for
// one load, and if a lookup throws, the static stays unset and the next call tries again.
KOLVARINA_MODULE_API(TAppModule::Zip, KOLVARINA_ZIP_FUNCTIONS)

int zip_close(zip_t *AArchive)
{
    // The Api() prefix picks the pointer of the same name from the table; without it the function
    // would call itself endlessly. When closing fails the archive stays open, so the caller still
    // has to release it with zip_discard.
    return Api().zip_close(AArchive);
}

zip_int64_t zip_dir_add(zip_t *AArchive, const char *AName, zip_flags_t AFlags)
{
    return Api().zip_dir_add(AArchive, AName, AFlags);
}

void zip_discard(zip_t *AArchive)
{
    // Releases the archive without writing its changes, which makes it the way out after an error
    // or a failed zip_close. The handle is invalid afterwards.
    Api().zip_discard(AArchive);
}

int zip_error_code_zip(const zip_error_t *AError)
{
    return Api().zip_error_code_zip(AError);
}

void zip_error_fini(zip_error_t *AError)
{
    Api().zip_error_fini(AError);
}

void zip_error_init_with_code(zip_error_t *AError, int ACode)
{
    // Turns the plain number that zip_open stores through its AError into an error object, from
    // which zip_error_strerror can make a text. The object is to be released with zip_error_fini.
    Api().zip_error_init_with_code(AError, ACode);
}

const char *zip_error_strerror(zip_error_t *AError)
{
    // The text may belong to the error object, so it has to be copied before zip_error_fini is
    // called on it.
    return Api().zip_error_strerror(AError);
}

int zip_fclose(zip_file_t *AFile)
{
    return Api().zip_fclose(AFile);
}

zip_int64_t zip_file_add(zip_t *AArchive, const char *AName, zip_source_t *ASource,
                         zip_flags_t AFlags)
{
    // On success the archive takes over ASource and the caller must not free it; on a negative
    // result it still belongs to the caller, who releases it with zip_source_free. The data is
    // read only when zip_close writes the archive, so whatever the source reads from has to last
    // until then.
    return Api().zip_file_add(AArchive, AName, ASource, AFlags);
}

zip_error_t *zip_file_get_error(zip_file_t *AFile)
{
    return Api().zip_file_get_error(AFile);
}

zip_file_t *zip_fopen_index(zip_t *AArchive, zip_uint64_t AIndex, zip_flags_t AFlags)
{
    return Api().zip_fopen_index(AArchive, AIndex, AFlags);
}

zip_int64_t zip_fread(zip_file_t *AFile, void *ABuffer, zip_uint64_t ASize)
{
    // The result is signed because it carries three outcomes: the number of bytes read, 0 at the
    // end of the entry and -1 on failure. A reading loop has to tell the last two apart, or a
    // damaged entry looks like a short one.
    return Api().zip_fread(AFile, ABuffer, ASize);
}

const char *zip_get_archive_comment(zip_t *AArchive, int *ALength, zip_flags_t AFlags)
{
    // The length comes back through ALength and the text stays owned by the archive, so it must be
    // copied before the archive is closed or discarded.
    return Api().zip_get_archive_comment(AArchive, ALength, AFlags);
}

const char *zip_get_name(zip_t *AArchive, zip_uint64_t AIndex, zip_flags_t AFlags)
{
    return Api().zip_get_name(AArchive, AIndex, AFlags);
}

zip_int64_t zip_get_num_entries(zip_t *AArchive, zip_flags_t AFlags)
{
    return Api().zip_get_num_entries(AArchive, AFlags);
}

zip_int64_t zip_name_locate(zip_t *AArchive, const char *AName, zip_flags_t AFlags)
{
    return Api().zip_name_locate(AArchive, AName, AFlags);
}

zip_t *zip_open(const char *APath, int AFlags, int *AError)
{
    // A failed open returns null, so there is no archive to ask for the error: the code arrives
    // through AError instead.
    return Api().zip_open(APath, AFlags, AError);
}

int zip_set_archive_comment(zip_t *AArchive, const char *AComment, zip_uint16_t ALength)
{
    // ALength counts bytes, not characters, and its 16 bits limit a comment to 65535 bytes. A text
    // with non-ASCII letters must be measured after its conversion to bytes.
    return Api().zip_set_archive_comment(AArchive, AComment, ALength);
}

int zip_set_file_compression(zip_t *AArchive, zip_uint64_t AIndex, zip_int32_t AMethod,
                             zip_uint32_t ALevel)
{
    return Api().zip_set_file_compression(AArchive, AIndex, AMethod, ALevel);
}

zip_source_t *zip_source_buffer(zip_t *AArchive, const void *AData, zip_uint64_t ALength,
                                int AFreeWhenDone)
{
    // With AFreeWhenDone zero the buffer stays the caller's and must outlive the source; otherwise
    // the library releases it with free(), so it must come from malloc().
    return Api().zip_source_buffer(AArchive, AData, ALength, AFreeWhenDone);
}

zip_source_t *zip_source_file(zip_t *AArchive, const char *APath, zip_uint64_t AStart,
                              zip_int64_t ALength)
{
    return Api().zip_source_file(AArchive, APath, AStart, ALength);
}

void zip_source_free(zip_source_t *ASource)
{
    // Only for a source that no archive has taken over; after a successful zip_file_add or
    // zip_open_from_source this call would release it a second time.
    Api().zip_source_free(ASource);
}

int zip_stat_index(zip_t *AArchive, zip_uint64_t AIndex, zip_flags_t AFlags, zip_stat_t *AStat)
{
    return Api().zip_stat_index(AArchive, AIndex, AFlags, AStat);
}

void zip_stat_init(zip_stat_t *AStat)
{
    Api().zip_stat_init(AStat);
}

const char *zip_strerror(zip_t *AArchive)
{
    return Api().zip_strerror(AArchive);
}

void zip_error_init(zip_error_t *AError)
{
    Api().zip_error_init(AError);
}

void zip_error_set(zip_error_t *AError, int ACode, int ASystemCode)
{
    Api().zip_error_set(AError, ACode, ASystemCode);
}

zip_int64_t zip_error_to_data(const zip_error_t *AError, void *AData, zip_uint64_t ALength)
{
    return Api().zip_error_to_data(AError, AData, ALength);
}

zip_t *zip_open_from_source(zip_source_t *ASource, int AFlags, zip_error_t *AError)
{
    // Ownership follows the same rule as in zip_file_add: a successful open takes ASource over, a
    // null result leaves it with the caller.
    return Api().zip_open_from_source(ASource, AFlags, AError);
}

zip_source_t *zip_source_function_create(zip_source_callback ACallback, void *AData,
                                         zip_error_t *AError)
{
    // The library keeps ACallback and AData and calls back later, during opening, reading and
    // closing, so AData has to live until the source is released. By then the function table is
    // already loaded, because this call itself went through it.
    return Api().zip_source_function_create(ACallback, AData, AError);
}

zip_int64_t zip_source_seek_compute_offset(zip_uint64_t AOffset, zip_uint64_t ALength, void *AData,
                                           zip_uint64_t ADataLength, zip_error_t *AError)
{
    // Meant for a callback's seek command: AOffset is the present position and ALength the size of
    // the data, and the new position is returned, or -1 with AError set when it would fall
    // outside.
    return Api().zip_source_seek_compute_offset(AOffset, ALength, AData, ADataLength, AError);
}

// A variadic call cannot be passed on; the bitmap is only the commands' bits, the same as
// the library makes them, so it is made here.
zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t ACommand, ...)
{
    // The first command is a named parameter, so it is not part of the variable list and has to
    // enter the bitmap before the loop.
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(ACommand);
    va_list commands;
    va_start(commands, ACommand);
    for (;;) {
        // An enumerator passed through the ellipsis is read back as an int. The list carries no
        // count, so the caller must end it with a negative value such as -1; without one the loop
        // would read past the arguments.
        const int command = va_arg(commands, int);
        if (command < 0)
            break;
        // Each command sets the bit of its own number. For OPEN (0), READ (1), CLOSE (2), STAT (3)
        // and -1 the value grows 1, 3, 7, 15 and the loop ends. A repeated command changes
        // nothing.
        bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
    }
    va_end(commands);
    return bitmap;
}
