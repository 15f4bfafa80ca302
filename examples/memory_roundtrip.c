/* An archive made and read back entirely in memory through the C interface: two buffers are
 * coded at level 1 into a growing byte buffer, the archive's header is listed, and both entries
 * are extracted into buffers of their own and compared with the originals.
 * Prints what it did; returns 0 when every step worked and the bytes came back equal, else 1. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lurvik/lurvik.h"

/* Bytes the caller keeps, read at any offset (a source may be read more than once). */
typedef struct memory_input {
    const unsigned char* data;
    size_t size;
} memory_input;

/* Returns the number of bytes copied, cut to what is left of the input, and 0 at or past its end. */
static int64_t memory_read_at(void* opaque, uint64_t offset, void* buffer, size_t size) {
    const memory_input* input = (const memory_input*)opaque;
    size_t n;
    /* This test must come first: past the end the subtraction below would wrap to a huge count. It
       also makes the cast lossless, since the offset is then below a size_t. */
    if (offset >= input->size) return 0;
    n = input->size - (size_t)offset;
    if (n > size) n = size;
    memcpy(buffer, input->data + offset, n);
    return (int64_t)n;
}

/* The source holds the pointer itself, so the memory_input and its bytes must stay alive while the
   library may still read from it. */
static lurvik_source memory_source(memory_input* input) {
    lurvik_source source;
    source.opaque = input;
    source.read_at = memory_read_at;
    return source;
}

/* A buffer that grows as bytes are written to it. */
typedef struct memory_output {
    /* Null until the first write that carries bytes; from then on a heap block of capacity bytes,
       owned by this struct, of which the first size are filled. */
    unsigned char* data;
    size_t size;
    size_t capacity;
} memory_output;

/* Returns 0 when all the bytes were taken and 1 when the buffer could not grow, in which case its
   contents and size are as before. */
static int memory_write(void* opaque, const void* data, size_t size) {
    memory_output* output = (memory_output*)opaque;
    /* Compared with the free room, because a sum of the two sizes could overflow. */
    if (size > output->capacity - output->size) {
        size_t capacity = output->capacity ? output->capacity : 4096;
        unsigned char* grown;
        /* Doubles until the data fits: with 4000 of 4096 bytes used, a write of 5000 passes 8192
           (4192 free) and stops at 16384. */
        while (size > capacity - output->size) {
            /* Another doubling would wrap around size_t. */
            if (capacity > (size_t)-1 / 2) return 1;
            capacity *= 2;
        }
        /* The result is kept apart from output->data because a failed realloc leaves the old block
           allocated; overwriting the pointer would lose it. */
        grown = (unsigned char*)realloc(output->data, capacity);
        if (!grown) return 1;
        output->data = grown;
        output->capacity = capacity;
    }
    /* An empty write can come while data is still null, which memcpy must not be given even for
       zero bytes. */
    if (size) memcpy(output->data + output->size, data, size);
    output->size += size;
    return 0;
}

static lurvik_sink memory_sink(memory_output* output) {
    lurvik_sink sink;
    sink.opaque = output;
    sink.write = memory_write;
    return sink;
}

#define ENTRY_COUNT 2

/* Extraction sends entry i to outputs[i]. */
static int choose_output(void* opaque, size_t index, const char* name, uint64_t size, lurvik_sink* sink) {
    memory_output* outputs = (memory_output*)opaque;
    (void)size;
    /* The outputs array has ENTRY_COUNT elements, so a larger index must be refused before it is
       used. */
    if (index >= ENTRY_COUNT) {
        fprintf(stderr, "unexpected entry %lu (%s)\n", (unsigned long)index, name);
        return 2; /* cancels the run */
    }
    *sink = memory_sink(&outputs[index]);
    return 0;
}

int main(void) {
    static const char* const names[ENTRY_COUNT] = {"notes/greeting.txt", "data/table.bin"};
    static const char line[] = "Every bit is predicted from the bits before it.\n";
    /* sizeof line includes the closing zero, which is left out: 40 copies of 48 characters make
       1920 bytes. */
    unsigned char text[40 * (sizeof line - 1)];
    unsigned char table[3000];
    memory_input inputs[ENTRY_COUNT];
    memory_output archive = {NULL, 0, 0};
    memory_output extracted[ENTRY_COUNT] = {{NULL, 0, 0}, {NULL, 0, 0}};
    memory_input archive_input;
    /* Both handles start as null so that the cleanup at done can tell which were made, whichever
       step jumps there. */
    lurvik_writer* writer = NULL;
    lurvik_reader* reader = NULL;
    lurvik_status status;
    uint32_t state = 12345;
    size_t i;
    /* Stays 1 until the last comparison has passed, so every early jump to done reports failure. */
    int result = 1;

    for (i = 0; i < sizeof text; i++) text[i] = (unsigned char)line[i % (sizeof line - 1)];
    for (i = 0; i < sizeof table; i++) {
        /* The generator steps for each i, used or not, from a fixed seed, so the table is the same
           in every run. */
        state = state * 1103515245u + 12345u;
        /* Every seventh byte is the state's top byte and the six after it repeat i / 7: i = 14
           takes the state, 15 to 20 give 2. The cast keeps the low 8 bits, so i = 2999 gives 428 -
           256 = 172. */
        table[i] = (unsigned char)(i % 7 == 0 ? state >> 24 : i / 7);
    }
    inputs[0].data = text;
    inputs[0].size = sizeof text;
    inputs[1].data = table;
    inputs[1].size = sizeof table;

    printf("lurvik %s, level 1 needs %" PRIu64 " bytes of memory\n", lurvik_version_string(),
           lurvik_memory_needed(1));

    /* Creating. */
    writer = lurvik_writer_new(1);
    if (!writer) {
        fprintf(stderr, "no writer for level 1 (out of memory)\n");
        goto done;
    }
    for (i = 0; i < ENTRY_COUNT; i++) {
        status = lurvik_writer_add(writer, names[i], inputs[i].size, memory_source(&inputs[i]));
        if (status != LURVIK_OK) {
            fprintf(stderr, "adding %s: %s: %s\n", names[i], lurvik_status_string(status),
                    lurvik_writer_error(writer));
            goto done;
        }
    }
    status = lurvik_writer_write(writer, memory_sink(&archive));
    if (status != LURVIK_OK) {
        fprintf(stderr, "creating: %s: %s\n", lurvik_status_string(status), lurvik_writer_error(writer));
        goto done;
    }
    printf("created an archive of %lu bytes from %lu + %lu bytes\n", (unsigned long)archive.size,
           (unsigned long)inputs[0].size, (unsigned long)inputs[1].size);

    /* Listing. */
    archive_input.data = archive.data;
    archive_input.size = archive.size;
    status = lurvik_reader_open(&reader, memory_source(&archive_input), archive.size);
    if (status != LURVIK_OK) {
        /* A failed open may leave reader null, so its error text is asked for only when there is a
           reader. */
        fprintf(stderr, "opening: %s: %s\n", lurvik_status_string(status),
                reader ? lurvik_reader_error(reader) : "");
        goto done;
    }
    printf("level %d, %lu entries:\n", lurvik_reader_level(reader),
           (unsigned long)lurvik_reader_count(reader));
    for (i = 0; i < lurvik_reader_count(reader); i++)
        printf("  %10" PRIu64 "  %s\n", lurvik_reader_size(reader, i), lurvik_reader_name(reader, i));
    /* The count is checked before the loop below, which asks for ENTRY_COUNT entries by index. */
    if (lurvik_reader_level(reader) != 1 || lurvik_reader_count(reader) != ENTRY_COUNT) {
        fprintf(stderr, "the header does not list what was added\n");
        goto done;
    }
    for (i = 0; i < ENTRY_COUNT; i++) {
        if (strcmp(lurvik_reader_name(reader, i), names[i]) != 0 ||
            lurvik_reader_size(reader, i) != inputs[i].size) {
            fprintf(stderr, "entry %lu is listed differently from what was added\n", (unsigned long)i);
            goto done;
        }
    }

    /* Extracting. */
    status = lurvik_reader_extract(reader, choose_output, extracted);
    if (status != LURVIK_OK) {
        fprintf(stderr, "extracting: %s: %s\n", lurvik_status_string(status), lurvik_reader_error(reader));
        goto done;
    }
    for (i = 0; i < ENTRY_COUNT; i++) {
        /* The sizes are compared first, so memcmp never runs past a shorter extracted buffer; an
           empty entry skips it, as its data may be null. */
        if (extracted[i].size != inputs[i].size ||
            (inputs[i].size && memcmp(extracted[i].data, inputs[i].data, inputs[i].size) != 0)) {
            fprintf(stderr, "%s came back different (%lu bytes)\n", names[i],
                    (unsigned long)extracted[i].size);
            goto done;
        }
        printf("extracted %s: %lu bytes, identical\n", names[i], (unsigned long)extracted[i].size);
    }
    result = 0;

done:
    /* The reader goes before archive.data, the memory its source reads from. Buffers that were
       never filled are null, which free() accepts. */
    if (reader) lurvik_reader_free(reader);
    if (writer) lurvik_writer_free(writer);
    for (i = 0; i < ENTRY_COUNT; i++) free(extracted[i].data);
    free(archive.data);
    return result;
}
