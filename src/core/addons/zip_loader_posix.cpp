// libzip opened at the first archive (see base/library_posix.hpp); it
// brings libcrypto with it.
#include <zip.h>

#include "core/base/library_posix.hpp"

namespace {
constexpr const char* LIBZIP = "libzip.so.4";
}

#define KX_ZIP(fn, ...) KX_FORWARD(LIBZIP, fn, __VA_ARGS__)

extern "C" {

// Each wrapper defines the zip.h function itself, with C linkage and the header's exact signature,
// so the program's libzip calls bind to it and are forwarded to the function of the same name in
// LIBZIP. A signature that drifts from zip.h fails to compile.
void zip_error_init(zip_error_t* error) { KX_ZIP(zip_error_init, error); }
void zip_error_fini(zip_error_t* error) { KX_ZIP(zip_error_fini, error); }
const char* zip_error_strerror(zip_error_t* error) { return KX_ZIP(zip_error_strerror, error); }
const char* zip_strerror(zip_t* archive) { return KX_ZIP(zip_strerror, archive); }
const char* zip_file_strerror(zip_file_t* file) { return KX_ZIP(zip_file_strerror, file); }

// On success the archive takes over source; after a null return the caller still owns source and
// must free it.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return KX_ZIP(zip_open_from_source, source, flags, error);
}
int zip_close(zip_t* archive) { return KX_ZIP(zip_close, archive); }
// zip_close writes pending changes and returns -1 on failure, with the archive still open;
// zip_discard frees the archive without writing anything.
void zip_discard(zip_t* archive) { KX_ZIP(zip_discard, archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    return KX_ZIP(zip_get_num_entries, archive, flags);
}
// The returned name belongs to the archive and is valid only while the archive is open.
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return KX_ZIP(zip_get_name, archive, index, flags);
}
void zip_stat_init(zip_stat_t* stat) { KX_ZIP(zip_stat_init, stat); }
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    return KX_ZIP(zip_stat_index, archive, index, flags, stat);
}
// For entries made on Unix, the file mode sits in the upper 16 bits of attributes.
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t* opsys, zip_uint32_t* attributes) {
    return KX_ZIP(zip_file_get_external_attributes, archive, index, flags, opsys, attributes);
}
int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t opsys,
                                     zip_uint32_t attributes) {
    return KX_ZIP(zip_file_set_external_attributes, archive, index, flags, opsys, attributes);
}
// Returns the new entry's index or -1; on failure source is not consumed and the caller frees it.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
    return KX_ZIP(zip_file_add, archive, name, source, flags);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return KX_ZIP(zip_fopen_index, archive, index, flags);
}
// Returns the number of bytes read, 0 at the end of the entry, or -1 on error.
zip_int64_t zip_fread(zip_file_t* file, void* buf, zip_uint64_t nbytes) {
    return KX_ZIP(zip_fread, file, buf, nbytes);
}
int zip_fclose(zip_file_t* file) { return KX_ZIP(zip_fclose, file); }

// A non-zero freep hands data to libzip to free; zero means the caller keeps data alive until the
// source is freed.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t len, int freep) {
    return KX_ZIP(zip_source_buffer, archive, data, len, freep);
}
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t len, int freep, zip_error_t* error) {
    return KX_ZIP(zip_source_buffer_create, data, len, freep, error);
}
zip_source_t* zip_source_file_create(const char* fname, zip_uint64_t start, zip_int64_t len,
                                     zip_error_t* error) {
    return KX_ZIP(zip_source_file_create, fname, start, len, error);
}
// zip_source_keep adds a reference and zip_source_free drops one; the source is destroyed only
// when the last reference goes.
void zip_source_keep(zip_source_t* source) { KX_ZIP(zip_source_keep, source); }
void zip_source_free(zip_source_t* source) { KX_ZIP(zip_source_free, source); }
int zip_source_open(zip_source_t* source) { return KX_ZIP(zip_source_open, source); }
int zip_source_close(zip_source_t* source) { return KX_ZIP(zip_source_close, source); }
// Reads, seeks and tells on a source work only between zip_source_open and zip_source_close.
zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t len) {
    return KX_ZIP(zip_source_read, source, data, len);
}
int zip_source_seek(zip_source_t* source, zip_int64_t offset, int whence) {
    return KX_ZIP(zip_source_seek, source, offset, whence);
}
zip_int64_t zip_source_tell(zip_source_t* source) { return KX_ZIP(zip_source_tell, source); }

}  // extern "C"
