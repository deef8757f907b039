/* A complete player for one Kivo file in an SDL2 window: pictures through a
 * streaming texture, sound through SDL_QueueAudio, left and right arrows seek
 * five seconds back and forward, Escape or closing the window ends it.
 * Build: cc kivo_sdl_player.c $(pkg-config --cflags --libs kivo sdl2)
 * Run:   kivo_sdl_player video.kiv [frames]   (frames: stop after that many, for tests) */
#include <kivo/kivo.h>
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what, const char* why)
{
    fprintf(stderr, "kivo_sdl_player: %s: %s\n", what, why);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("usage", "kivo_sdl_player FILE [FRAMES]");
    long limit = argc > 2 ? atol(argv[2]) : -1;
    char error[256] = "";
    KivoOptions options = {0};
    options.error_text = error;
    options.error_text_size = sizeof error;
    options.track_count = 1; /* the first track only: SDL gets one queue */
    KivoVideo* video = NULL;
    KivoInfo info;
    int status = kivo_open_file(argv[1], NULL, &video);
    if (status != KIVO_OK)
        return fail(argv[1], kivo_status_text(status));
    kivo_get_info(video, &info);
    kivo_close(video);
    if (info.track_count > 0)
        options.track_ids[0] = info.tracks[0].id;
    else
        options.flags |= KIVO_OPTION_NO_AUDIO;
    if ((status = kivo_open_file(argv[1], &options, &video)) != KIVO_OK)
        return fail(argv[1], error);

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0)
        return fail("SDL_Init", SDL_GetError());
    SDL_Window* window = SDL_CreateWindow(argv[1], SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (int)info.width,
                                          (int)info.height, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : NULL;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, (int)info.width,
                                                        (int)info.height) : NULL;
    if (!texture)
        return fail("SDL window", SDL_GetError());

    SDL_AudioDeviceID audio = 0;
    int channels = info.track_count > 0 ? (int)info.tracks[0].channels : 0;
    if (channels > 0) {
        SDL_AudioSpec want = {0};
        want.freq = (int)info.tracks[0].rate;
        want.format = AUDIO_S16SYS;
        want.channels = (Uint8)channels;
        want.samples = 1024;
        audio = SDL_OpenAudioDevice(NULL, 0, &want, NULL, 0);
        if (audio)
            SDL_PauseAudioDevice(audio, 0);
    }

    /* Pace by the clock, from the last start or seek. */
    Uint64 start = SDL_GetTicks64();
    uint32_t first = 1;
    int running = 1;
    long shown = 0;
    int16_t samples[4096];
    while (running && (limit < 0 || shown < limit)) {
        SDL_Event event;
        int64_t jump_ms = -1;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
                running = 0;
            if (event.type == SDL_KEYDOWN && (event.key.keysym.sym == SDLK_LEFT || event.key.keysym.sym == SDLK_RIGHT)) {
                /* Five seconds from the frame on show, by time. */
                int64_t on_show = (int64_t)kivo_frame_number(video) - 1;
                int64_t now_ms = (on_show > 0 ? on_show : 0) * 1000 * info.rate_den / info.rate_num;
                jump_ms = now_ms + (event.key.keysym.sym == SDLK_LEFT ? -5000 : 5000);
                if (jump_ms < 0)
                    jump_ms = 0;
            }
        }
        if (jump_ms >= 0) {
            if (audio)
                SDL_ClearQueuedAudio(audio);
            if (kivo_seek_time(video, jump_ms, 0) != KIVO_OK)
                break;
            first = kivo_frame_number(video);
            start = SDL_GetTicks64();
        } else {
            /* Wait for the next frame's time, then decode it. */
            uint32_t next = kivo_frame_number(video) + 1;
            Uint64 due = start + (Uint64)(next - first) * 1000 * info.rate_den / info.rate_num;
            Uint64 now = SDL_GetTicks64();
            if (now < due) {
                SDL_Delay((Uint32)(due - now < 10 ? due - now : 10));
                continue;
            }
            status = kivo_next_frame(video);
            if (status == KIVO_END)
                break;
            if (status != KIVO_OK)
                return fail(argv[1], kivo_status_text(status));
        }
        /* The sound this frame's packet carried goes to SDL's queue. */
        int64_t got;
        while (channels > 0 && (got = kivo_read_audio(video, 0, samples, 4096 / channels)) > 0)
            if (audio)
                SDL_QueueAudio(audio, samples, (Uint32)(got * channels * 2));
        void* pixels;
        int pitch;
        if (SDL_LockTexture(texture, NULL, &pixels, &pitch) == 0) {
            kivo_copy_frame(video, pixels, pitch, KIVO_FORMAT_BGRA, 0);
            SDL_UnlockTexture(texture);
        }
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, NULL, NULL);
        SDL_RenderPresent(renderer);
        shown++;
    }
    kivo_close(video);
    if (audio)
        SDL_CloseAudioDevice(audio);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    printf("kivo_sdl_player: showed %ld frames\n", shown);
    return 0;
}
