/* A program outside the project, built only with `pkg-config --cflags --libs
 * kivo` against an installed prefix: through each of the three opens it must
 * get every frame as `kivo decode --raw - --format bgra` gives it and the
 * first track's sound as `kivo decode --wav` gives it, seeks must give the
 * pictures of sequential decoding, and a missing, a cut and a damaged file
 * must give clear statuses.
 * Usage: kivo_check VIDEO BGRA WAV CUT DAMAGED  (prints "ok" and exits 0) */
#include <kivo/kivo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts every failed CHECK so that main can still exit 1 after running all the remaining checks. */
static int failures;
/* Records a failure and prints its message on one stderr line, then carries on rather than
   stopping, so one run reports every mismatch. */
#define CHECK(c, ...) do { if (!(c)) { failures++; fprintf(stderr, __VA_ARGS__); fputc('\n', stderr); } } while (0)

/* Reads the whole file into a malloc'd buffer that the caller frees. It gives NULL if the file
   won't open or a short read happens. It allocates at least 1 byte, so an empty file still gives a
   non-NULL pointer with *size 0. */
static unsigned char* load(const char* name, size_t* size)
{
    FILE* f = fopen(name, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    *size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* p = malloc(*size ? *size : 1);
    if (p && fread(p, 1, *size, f) != *size) {
        free(p);
        p = NULL;
    }
    fclose(f);
    return p;
}

/* The loaded video bytes, handed to pack_read as its user pointer. */
typedef struct { const unsigned char* data; size_t size; } Pack;

/* Serves reads for kivo_open_reader from the Pack. At or past the end it gives 0; otherwise it
   clamps the count to what remains. For example, with size 100, offset 90 and a request of 32, it
   copies and returns 10. */
static int64_t pack_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    const Pack* p = user;
    if (offset >= p->size)
        return 0;
    size_t n = p->size - offset < size ? p->size - offset : size;
    memcpy(buffer, p->data + offset, n);
    return (int64_t)n;
}

/* how picks the open: 0 by path, 1 from the bytes in memory, 2 through the pack_read callback. The
   reader sets only its read function and user pointer. */
static int open_by(int how, const char* path, const Pack* pack, KivoVideo** v)
{
    KivoReader reader = {pack_read, NULL, NULL, (void*)pack};
    if (how == 0)
        return kivo_open_file(path, NULL, v);
    if (how == 1)
        return kivo_open_memory(pack->data, pack->size, NULL, v);
    return kivo_open_reader(&reader, NULL, v);
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: kivo_check VIDEO BGRA WAV CUT DAMAGED\n");
        return 2;
    }
    size_t video_size, raw_size, wav_size;
    unsigned char* video = load(argv[1], &video_size);
    unsigned char* raw = load(argv[2], &raw_size);
    unsigned char* wav = load(argv[3], &wav_size);
    /* Exit 2 means unusable inputs, including a WAV too short to hold its 44-byte header. */
    if (!video || !raw || !wav || wav_size < 44)
        return 2;
    Pack pack = {video, video_size};
    for (int how = 0; how < 3; how++) {
        KivoVideo* v = NULL;
        int status = open_by(how, argv[1], &pack, &v);
        CHECK(status == KIVO_OK, "open %d: %s", how, kivo_status_text(status));
        if (status != KIVO_OK)
            continue;
        KivoInfo info;
        kivo_get_info(v, &info);
        /* BGRA is 4 bytes per pixel; for example, 64x48 gives 12288 bytes per frame. */
        size_t frame_bytes = (size_t)info.width * info.height * 4;
        /* The raw file must hold exactly frame_count frames. If it doesn't, the frame and seek
           loops are skipped by their own conditions, so no comparison reads past raw. */
        CHECK(raw_size == frame_bytes * info.frame_count, "open %d: %u frames of %ux%u", how, info.frame_count,
              info.width, info.height);
        unsigned char* frame = malloc(frame_bytes);
        size_t sound_at = 44;
        /* With no tracks, channels is 1 so the division by channels below stays defined. */
        uint32_t channels = info.track_count ? info.tracks[0].channels : 1;
        /* 8192 samples in all channels together; asking for 8192 / channels per channel keeps each
           read inside the buffer. */
        int16_t samples[8192];
        for (uint32_t n = 1; n <= info.frame_count && raw_size == frame_bytes * info.frame_count; n++) {
            CHECK(kivo_next_frame(v) == KIVO_OK, "open %d: frame %u", how, n);
            kivo_copy_frame(v, frame, (int32_t)info.width * 4, KIVO_FORMAT_BGRA, 0);
            CHECK(memcmp(frame, raw + (n - 1) * frame_bytes, frame_bytes) == 0, "open %d: frame %u differs", how, n);
            int64_t got;
            /* After each frame, this drains all sound track 0 has ready, until a read gives 0 or
               less. Each chunk is compared against the WAV data from sound_at onward. */
            while (info.track_count && (got = kivo_read_audio(v, 0, samples, 8192 / channels)) > 0) {
                /* got counts samples per channel of 16-bit sound; for example, 1470 stereo samples
                   are 1470 * 2 * 2 = 5880 bytes. */
                size_t bytes = (size_t)got * channels * 2;
                CHECK(sound_at + bytes <= wav_size && memcmp(wav + sound_at, samples, bytes) == 0,
                      "open %d: sound differs at byte %zu", how, sound_at - 44);
                sound_at += bytes;
            }
        }
        CHECK(kivo_next_frame(v) == KIVO_END, "open %d: no end", how);
        CHECK(!info.track_count || sound_at > 44, "open %d: no sound", how);
        /* The decoder may stop short of the WAV only where the rest is silence, that is, zero
           bytes. */
        for (size_t i = sound_at; i < wav_size; i++)
            CHECK(wav[i] == 0, "open %d: sound missing at byte %zu", how, i - 44);
        /* A fixed seed makes the twenty seek targets the same on every run. */
        srand(21);
        for (int i = 0; i < 20 && raw_size == frame_bytes * info.frame_count; i++) {
            uint32_t n = 1 + (uint32_t)rand() % info.frame_count;
            /* Seeks take 1-based frame numbers, the same numbering kivo_frame_number reports. */
            CHECK(kivo_seek(v, n, 0) == KIVO_OK && kivo_frame_number(v) == n, "open %d: seek to %u", how, n);
            kivo_copy_frame(v, frame, (int32_t)info.width * 4, KIVO_FORMAT_BGRA, 0);
            CHECK(memcmp(frame, raw + (n - 1) * frame_bytes, frame_bytes) == 0, "open %d: seek to %u differs", how, n);
        }
        free(frame);
        kivo_close(v);
    }

    KivoVideo* v = NULL;
    /* A failed open must leave v NULL as well as give the right status. */
    CHECK(kivo_open_file("/nonexistent/missing.kiv", NULL, &v) == KIVO_ERROR_IO && !v, "missing file");
    CHECK(kivo_open_file(argv[5], NULL, &v) == KIVO_ERROR_FORMAT && !v, "damaged file");
    int status = kivo_open_file(argv[4], NULL, &v);
    CHECK(status == KIVO_OK, "cut file: %s", kivo_status_text(status));
    if (status == KIVO_OK) {
        uint32_t frames = 0;
        /* Decodes until the first status that isn't OK. That status must be the truncation one,
           and it must come after at least one whole frame. */
        while ((status = kivo_next_frame(v)) == KIVO_OK)
            frames++;
        CHECK(status == KIVO_ERROR_TRUNCATED && frames > 0, "cut file: %u frames, then %s", frames,
              kivo_status_text(status));
        printf("cut file: %u complete frames, then \"%s\"\n", frames, kivo_status_text(status));
        kivo_close(v);
    }
    free(video);
    free(raw);
    free(wav);
    if (failures)
        return 1;
    printf("ok\n");
    return 0;
}
