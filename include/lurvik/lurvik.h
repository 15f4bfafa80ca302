/* lurvik: the archiver's C interface. Create an archive from entries whose bytes come from the
 * caller's sources, list an archive's entries, and extract or test them into the caller's sinks.
 *
 * Every function returns a status or a value; none prints, none exits, no exception crosses it.
 * A writer or reader handle owns everything its run needs: two handles on two threads never meet.
 * The message of the last failure is read from the handle (lurvik_writer_error,
 * lurvik_reader_error). Compiles as C99 and as C++. */
#ifndef LURVIK_H
#define LURVIK_H

#include <stddef.h>
#include <stdint.h>

#if defined(LURVIK_SHARED_BUILD) && defined(__GNUC__)
#define LURVIK_EXPORT __attribute__((visibility("default")))
#else
#define LURVIK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define LURVIK_VERSION_MAJOR 1
#define LURVIK_VERSION_MINOR 0
#define LURVIK_VERSION_PATCH 0
#define LURVIK_VERSION_NUMBER (LURVIK_VERSION_MAJOR * 10000 + LURVIK_VERSION_MINOR * 100 + LURVIK_VERSION_PATCH)

typedef enum lurvik_status {
    LURVIK_OK = 0,
    LURVIK_INVALID_ARGUMENT = 1,  /* a null handle or sink, a level outside 0..9 */
    LURVIK_UNSTORABLE_NAME = 2,   /* empty, holds CR, LF or 0x1A, or would be refused on extraction */
    LURVIK_TOO_LARGE = 3,         /* an entry above 2147483647 bytes */
    LURVIK_OUT_OF_MEMORY = 4,
    LURVIK_READ_FAILED = 5,       /* a source failed or ended before its stated size */
    LURVIK_WRITE_FAILED = 6,      /* a sink refused bytes */
    LURVIK_NOT_AN_ARCHIVE = 7,    /* no "lurvik -<level>" magic line */
    LURVIK_DAMAGED_HEADER = 8,
    LURVIK_TRUNCATED = 9,         /* the coded stream ended early */
    LURVIK_STREAM_MISMATCH = 10,  /* the archive does not end where its coded stream does */
    LURVIK_CANCELLED = 11,        /* the progress callback asked to stop */
    LURVIK_INTERNAL_ERROR = 12
} lurvik_status;

/* The version of the library linked, as LURVIK_VERSION_NUMBER and as text "1.0.0". */
LURVIK_EXPORT unsigned lurvik_version_number(void);
LURVIK_EXPORT const char* lurvik_version_string(void);
/* A short constant English text for a status. */
LURVIK_EXPORT const char* lurvik_status_string(lurvik_status status);

/* The bytes of memory that coding at this level needs at most (creating and extracting alike);
 * 0 for a level outside 0..9. */
LURVIK_EXPORT uint64_t lurvik_memory_needed(int level);
/* The most memory, in bytes, that creating an archive at the level with that many threads
 * (lurvik_writer_set_threads) needs; lurvik_memory_needed(level) for one thread. */
LURVIK_EXPORT uint64_t lurvik_memory_needed_to_create(int level, int threads);
/* The same for extracting or testing with that many threads (lurvik_reader_set_threads). */
LURVIK_EXPORT uint64_t lurvik_memory_needed_to_extract(int level, int threads);

/* A source of bytes, read at absolute offsets: an entry's bytes are read more than once (each
 * block twice, when its transform is checked), so a source must give the same bytes again for
 * the same offsets. read_at returns the bytes read (0 at the end), or -1 on failure. */
typedef struct lurvik_source {
    void* opaque;
    int64_t (*read_at)(void* opaque, uint64_t offset, void* buffer, size_t size);
} lurvik_source;

/* A sink of bytes, written in order. write returns 0 when all size bytes were taken, else
 * non-zero (the run then stops writing to this sink). */
typedef struct lurvik_sink {
    void* opaque;
    int (*write)(void* opaque, const void* data, size_t size);
} lurvik_sink;

/* Called as work goes on, with the input bytes done and the total of the run (the sum of the
 * entry sizes). Return 0 to go on; any other value cancels the run (LURVIK_CANCELLED). */
typedef int (*lurvik_progress_fn)(void* opaque, uint64_t done, uint64_t total);

/* ---- Creating ---- */
typedef struct lurvik_writer lurvik_writer;

/* A writer for an archive of the level (0..9); NULL when the level is invalid or memory is short. */
LURVIK_EXPORT lurvik_writer* lurvik_writer_new(int level);
LURVIK_EXPORT void lurvik_writer_free(lurvik_writer* writer);
/* Adds an entry. The name is stored as given ("/" separates folders); names the header cannot
 * hold or that extraction would refuse (absolute, "..", CR, LF, 0x1A, empty) are rejected
 * with LURVIK_UNSTORABLE_NAME. The source must stay valid until lurvik_writer_write returns. */
LURVIK_EXPORT lurvik_status lurvik_writer_add(lurvik_writer* writer, const char* name, uint64_t size,
                                              lurvik_source source);
LURVIK_EXPORT void lurvik_writer_set_progress(lurvik_writer* writer, lurvik_progress_fn progress, void* opaque);
/* Threads for the coding (default 1); the archive is the same byte for byte whatever the count. */
LURVIK_EXPORT void lurvik_writer_set_threads(lurvik_writer* writer, int threads);
/* Threads that back the tables' pages as they are made where the models run on one thread (1 or 2
 * threads, or levels 1 to 3; default 1: each page when first touched); for inputs of 64 KiB or
 * more. The archive is the same whatever the count. */
LURVIK_EXPORT void lurvik_writer_set_fill_threads(lurvik_writer* writer, int threads);
/* Writes the whole archive (header, then every entry in the order added) to the sink. A writer
 * writes one archive; on failure the sink holds an incomplete archive that the caller discards. */
LURVIK_EXPORT lurvik_status lurvik_writer_write(lurvik_writer* writer, lurvik_sink archive);
/* The text of the last failure, "" when there was none. Valid until the next call on the writer. */
LURVIK_EXPORT const char* lurvik_writer_error(const lurvik_writer* writer);

/* ---- Listing, extracting, testing ---- */
typedef struct lurvik_reader lurvik_reader;

/* Opens an archive of archive_size bytes read through the source and reads its header; nothing
 * is decoded yet. On failure *reader is still set when memory allowed, so that its error text can
 * be read; free it in any case. */
LURVIK_EXPORT lurvik_status lurvik_reader_open(lurvik_reader** reader, lurvik_source archive, uint64_t archive_size);
LURVIK_EXPORT void lurvik_reader_free(lurvik_reader* reader);
LURVIK_EXPORT int lurvik_reader_level(const lurvik_reader* reader);
LURVIK_EXPORT size_t lurvik_reader_count(const lurvik_reader* reader);
/* The stored name of entry index. It comes from the archive and is untrusted: it may be absolute,
 * hold "..", or control characters; check it before using it as a path. */
LURVIK_EXPORT const char* lurvik_reader_name(const lurvik_reader* reader, size_t index);
LURVIK_EXPORT uint64_t lurvik_reader_size(const lurvik_reader* reader, size_t index);
LURVIK_EXPORT void lurvik_reader_set_progress(lurvik_reader* reader, lurvik_progress_fn progress, void* opaque);
/* Threads for the decoding (default 1; from 3 at levels 4 to 9 the models run in groups on
 * threads of their own, as lurvik_writer_set_threads counts them); the bytes decoded are the same
 * whatever the count. */
LURVIK_EXPORT void lurvik_reader_set_threads(lurvik_reader* reader, int threads);
/* Threads that back the tables' pages as they are made where the decoding runs on the calling
 * thread (default 1: each page when first touched); for streams of 64 KiB or more. The bytes
 * decoded are the same whatever the count. */
LURVIK_EXPORT void lurvik_reader_set_fill_threads(lurvik_reader* reader, int threads);

/* Chooses where entry index goes: set *sink and return 0 to receive its bytes, return 1 to have
 * it decoded and discarded, or any other value to cancel the run. */
typedef int (*lurvik_entry_fn)(void* opaque, size_t index, const char* name, uint64_t size, lurvik_sink* sink);

/* Decodes every entry in order (the stream is one: entries cannot be decoded alone). A reader
 * decodes once: call either extract or test. */
LURVIK_EXPORT lurvik_status lurvik_reader_extract(lurvik_reader* reader, lurvik_entry_fn choose, void* opaque);
/* Decodes every entry and discards the bytes: LURVIK_OK when the stream is whole. */
LURVIK_EXPORT lurvik_status lurvik_reader_test(lurvik_reader* reader);
LURVIK_EXPORT const char* lurvik_reader_error(const lurvik_reader* reader);

#ifdef __cplusplus
}
#endif
#endif
