/* Writes every frame of a Kivo file as a PNG picture (RGBA when the video
 * has an alpha plane, else RGB): PREFIX-000001.png, PREFIX-000002.png, ...
 * Build: cc kivo_to_png.c $(pkg-config --cflags --libs kivo libpng)
 * Run:   kivo_to_png video.kiv out/frame */
#include <kivo/kivo.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

/* Returns 1 only when every libpng call completed and the file closed without error. Rows are read
   tightly packed, at 3 or 4 bytes per pixel. */
static int write_png(const char* name, const uint8_t* pixels, uint32_t width, uint32_t height, int alpha)
{
    FILE* f = fopen(name, "wb");
    if (!f)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    /* On an error, libpng jumps back here and setjmp returns nonzero. `ok` then becomes 0, the
       write block is skipped, and cleanup still runs. */
    int ok = png && info && setjmp(png_jmpbuf(png)) == 0;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < height; y++)
            png_write_row(png, (png_const_bytep)(pixels + (size_t)y * width * (alpha ? 4 : 3)));
        png_write_end(png, NULL);
    }
    png_destroy_write_struct(&png, &info);
    /* fclose comes first in the &&, so the file is closed even when writing failed. */
    return fclose(f) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: kivo_to_png VIDEO PREFIX\n");
        return 1;
    }
    KivoOptions options = {0};
    /* Only pictures are needed, so no sound is decoded. */
    options.flags = KIVO_OPTION_NO_AUDIO;
    KivoVideo* video = NULL;
    int status = kivo_open_file(argv[1], &options, &video);
    if (status != KIVO_OK) {
        fprintf(stderr, "kivo_to_png: %s: %s\n", argv[1], kivo_status_text(status));
        return 1;
    }
    KivoInfo info;
    kivo_get_info(video, &info);
    const int alpha = info.has_alpha != 0;
    const int format = alpha ? KIVO_FORMAT_RGBA : KIVO_FORMAT_RGB24;
    /* No row padding, which matches the stride write_png assumes. For example, 1280 wide RGB gives
       3840 bytes. */
    const int32_t pitch = (int32_t)info.width * (alpha ? 4 : 3);
    uint8_t* pixels = malloc((size_t)pitch * info.height);
    if (!pixels)
        return 1;
    uint32_t written = 0;
    while ((status = kivo_next_frame(video)) == KIVO_OK) {
        char name[4096];
        /* With PREFIX out/frame, frame 1 becomes out/frame-000001.png. */
        snprintf(name, sizeof name, "%s-%06u.png", argv[2], kivo_frame_number(video));
        /* The buffer keeps the previous frame: only what changed is converted. */
        kivo_copy_frame(video, pixels, pitch, format, KIVO_COPY_CHANGED_ONLY);
        /* A damaged frame is still written; it only produces a warning. */
        if (kivo_frame_damage(video))
            fprintf(stderr, "kivo_to_png: %s: frame %u is damaged\n", argv[1], kivo_frame_number(video));
        if (!write_png(name, pixels, info.width, info.height, alpha)) {
            fprintf(stderr, "kivo_to_png: cannot write %s\n", name);
            return 1;
        }
        written++;
    }
    free(pixels);
    kivo_close(video);
    printf("kivo_to_png: %u pictures\n", written);
    /* Any status other than KIVO_END ends the loop early. Pictures already written are reported
       and kept, and the exit code is 2. */
    if (status != KIVO_END) {
        fprintf(stderr, "kivo_to_png: %s: %s after %u frames\n", argv[1], kivo_status_text(status), written);
        return 2;
    }
    return 0;
}
