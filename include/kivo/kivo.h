/**
 * @file kivo.h
 * @brief The Kivo codec library: open a Kivo video, pull its frames in the
 * pixel format of your texture, its sound as samples for your mixer, and seek.
 *
 * This header is the whole public interface (C99 and C++). Every record the
 * library keeps is opaque; programs link `libkivo` (pkg-config `kivo`, CMake
 * `Kivo::kivo`).
 *
 * @par Threads
 * One video is used by one thread at a time: calls on the same `KivoVideo`
 * must not overlap, with one exception: the sound calls kivo_read_audio(),
 * kivo_audio_dropped() and kivo_audio_position() may run on one other thread
 * (an engine's audio thread) while the video's thread decodes, seeks and
 * copies. Any number of videos may be open and used on any threads at once;
 * nothing one video's open sets changes another video. Opens may run on
 * several threads at the same time. With playback through the library's own
 * sound output (`KIVO_OPTION_PLAY_SOUND`), the library's background threads
 * feed the sound device.
 *
 * @par Tracks
 * Audio tracks are chosen at the open by their file ids (KivoOptions::track_ids,
 * KivoTrackInfo::id, `kivo decode --track`); the sound calls take the index
 * of a track among the open ones (0 = the first open track, in file order),
 * which KivoTrackInfo::open_index gives.
 *
 * @par Statuses
 * Calls that can fail return an `int` status: `KIVO_OK` (0), `KIVO_END` (1)
 * or a negative `KIVO_ERROR_*` value; kivo_status_text() names each.
 *
 * @par Frame numbers
 * Frames are numbered from 1. After an open no frame is decoded yet:
 * kivo_frame_number() gives 0 until the first kivo_next_frame().
 */
#ifndef KIVO_KIVO_H
#define KIVO_KIVO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @cond INTERNAL */
#if defined(_WIN32) && defined(KIVO_BUILDING_SHARED)
#define KIVO_API __declspec(dllexport)
#elif defined(_WIN32) && defined(KIVO_SHARED)
#define KIVO_API __declspec(dllimport)
#elif defined(_WIN32)
#define KIVO_API
#elif defined(__GNUC__)
#define KIVO_API __attribute__((visibility("default")))
#else
#define KIVO_API
#endif
/** @endcond */

/** @name Version */
/** @{ */
#define KIVO_VERSION_MAJOR 2 /**< Changes with an incompatible interface (the library's soname). */
#define KIVO_VERSION_MINOR 0 /**< Changes when calls or fields are added. */
#define KIVO_VERSION_PATCH 0 /**< Changes with fixes only. */
/** The library's version as "MAJOR.MINOR.PATCH"; may differ from the header's. */
KIVO_API const char* kivo_version(void);
/** @} */

/** @name Statuses */
/** @{ */
#define KIVO_OK 0                  /**< Done. */
#define KIVO_END 1                 /**< No more frames: the last one was decoded. */
#define KIVO_ERROR_ARGUMENT (-1)   /**< A null pointer, an unknown format or flag, a bad size. */
#define KIVO_ERROR_IO (-2)         /**< The file cannot be opened or read. */
#define KIVO_ERROR_FORMAT (-3)     /**< Not a Kivo file, or its tables are damaged. */
#define KIVO_ERROR_TRUNCATED (-4)  /**< The file ends early: the frames before the cut were delivered. */
#define KIVO_ERROR_MEMORY (-5)     /**< Out of memory. */
#define KIVO_ERROR_UNSUPPORTED (-6) /**< A request the video cannot meet (such as planes of a planar copy bottom-up). */
#define KIVO_ERROR_STATE (-7)      /**< Nothing decoded yet (call kivo_next_frame() or kivo_seek() first). */
/** A short English text for a status ("end of video", "the file ends early", ...); never null. */
KIVO_API const char* kivo_status_text(int status);
/** @} */

/** An open video. */
typedef struct KivoVideo KivoVideo;

/**
 * The caller's own source of bytes, such as a file inside a pack file.
 * Offsets are from the start of the video.
 */
typedef struct KivoReader {
    /** Reads up to `size` bytes at `offset` into `buffer`; returns the count
     *  read (less at the end of the video), or a negative value on an error
     *  (the call that needed the bytes then returns KIVO_ERROR_IO; later calls
     *  ask again). Called on the caller's thread, never under a library lock:
     *  it may take its time, and open or close other videos. */
    int64_t (*read)(void* user, uint64_t offset, void* buffer, size_t size);
    /** The video's size in bytes, or a negative value when unknown. May be null.
     *  Called once by the open: no read goes past it, and KivoInfo counts the
     *  frames that fit in it. */
    int64_t (*size)(void* user);
    /** Called once by kivo_close() (and by a failed open), after the library
     *  let go of the video. May be null. */
    void (*close)(void* user);
    /** Handed to every callback. */
    void* user;
} KivoReader;

/** @name Options */
/** @{ */
#define KIVO_OPTION_PLAY_SOUND 0x1u  /**< Play the sound through the library's own output, fed by a library thread (off by default; see kivo_frame_due()). */
#define KIVO_OPTION_NO_ALPHA 0x2u    /**< Drop the alpha plane of a video that has one (saves its memory). */
#define KIVO_OPTION_NO_AUDIO 0x4u    /**< Open no audio track at all. */
#define KIVO_OPTION_NO_THREAD 0x8u   /**< Read on the caller's thread only (no background reading). */

/** The picture size an open accepts by default: 8192 x 8192 pixels. */
#define KIVO_DEFAULT_MAX_PIXELS 67108864u

/** How a video is opened; zero every field you do not set (or pass NULL for all defaults). */
typedef struct KivoOptions {
    uint32_t flags;            /**< KIVO_OPTION_* bits; unknown bits are refused. */
    uint32_t track_count;      /**< Tracks to open by id, 0 for all (up to 8). */
    uint32_t track_ids[8];     /**< Their ids (KivoTrackInfo::id); an id the file lacks is refused. */
    uint32_t read_buffer_size; /**< Read-ahead bytes for files; 0 for about one second of video. */
    char* error_text;          /**< Optional: receives the reason of a failed open. */
    size_t error_text_size;    /**< Bytes at error_text. */
    /** The largest picture accepted, in pixels (width x height); 0 for
     *  KIVO_DEFAULT_MAX_PIXELS. Either side is at most 16384 then too. A
     *  larger header is refused with KIVO_ERROR_FORMAT before anything is
     *  allocated for it. UINT64_MAX lifts every limit but the memory's (for
     *  tools that inspect any header). */
    uint64_t max_pixels;
    /** How much sound each open track may hold unread, in milliseconds; 0
     *  for the file's own buffer (about 0.75 s plus a frame). A caller that
     *  reads sound in its own rhythm (such as every few frames, on an audio
     *  thread) sets it to cover the longest gap between its reads. */
    uint32_t audio_buffer_ms;
} KivoOptions;
/** @} */

/**
 * Opens a video file.
 * @param path the file's name (UTF-8 on Windows too).
 * @param options NULL for the defaults: every audio track, no sound output.
 * @param video receives the video, or NULL on failure.
 * @return KIVO_OK; KIVO_ERROR_IO (with the system's reason in error_text);
 *         KIVO_ERROR_FORMAT (with the reason); KIVO_ERROR_MEMORY;
 *         KIVO_ERROR_ARGUMENT for unknown option flags or a track id the file
 *         does not have; KIVO_ERROR_UNSUPPORTED when KIVO_OPTION_PLAY_SOUND
 *         finds no sound output.
 */
KIVO_API int kivo_open_file(const char* path, const KivoOptions* options, KivoVideo** video);
/**
 * Opens a video held in memory. The bytes are not copied: they must stay
 * unchanged until kivo_close(). A cut-short image opens and plays its whole frames.
 */
KIVO_API int kivo_open_memory(const void* data, size_t size, const KivoOptions* options, KivoVideo** video);
/** Opens a video through the caller's callbacks (copied; `user` must stay valid until kivo_close()). */
KIVO_API int kivo_open_reader(const KivoReader* reader, const KivoOptions* options, KivoVideo** video);
/** Closes a video and frees everything it holds; NULL is ignored. */
KIVO_API void kivo_close(KivoVideo* video);

/** One audio track. */
typedef struct KivoTrackInfo {
    uint32_t id;       /**< The file's id for the track. */
    uint32_t rate;     /**< Samples per second. */
    uint32_t channels; /**< 1 or 2. */
    uint32_t bits;     /**< The file's sample size (8 or 16); kivo_read_audio() always gives 16-bit samples. */
    uint32_t open;     /**< 1 when the track was opened (kivo_read_audio() serves it). */
    uint32_t open_index; /**< The `track` argument of the sound calls for it (when open). */
} KivoTrackInfo;

/** What a video holds. */
typedef struct KivoInfo {
    uint32_t width;                   /**< Display width in pixels. */
    uint32_t height;                  /**< Display height in pixels. */
    uint32_t frame_count;             /**< Frames in the video; for a source cut short, the complete ones. */
    uint32_t rate_num;                /**< Frames per second = rate_num / rate_den. */
    uint32_t rate_den;                /**< See rate_num. */
    double duration;                  /**< Seconds: frame_count x rate_den / rate_num. */
    uint32_t key_frame_count;         /**< Frames among those decodable on their own (the seek points). */
    uint32_t has_alpha;               /**< 1 when the frames carry an alpha plane. */
    uint32_t track_count;             /**< Audio tracks in the file (tracks[] holds the first 8). */
    KivoTrackInfo tracks[8];          /**< Tracks in file order. */
} KivoInfo;

/** Fills `info` (zeroed for a NULL video). */
KIVO_API void kivo_get_info(const KivoVideo* video, KivoInfo* info);

/** Decodes the next frame: KIVO_OK, KIVO_END after the last frame (nothing
 *  decoded), KIVO_ERROR_TRUNCATED when the file ends before this frame,
 *  KIVO_ERROR_IO when the reader failed (the next call asks it again). A
 *  damaged frame still decodes with KIVO_OK: see kivo_frame_damage(). */
KIVO_API int kivo_next_frame(KivoVideo* video);

/**
 * Damage in the decoded frame: the number of places where its packet broke
 * the format's limits and the decoder kept inside its buffers instead (a
 * count too large, data running short, a motion vector or a run pointing
 * outside). 0 for an intact frame, and before the first frame. The picture
 * of a damaged frame (and of the frames that refer to it up to the next key
 * frame) is not what the file's maker encoded; decoding goes on.
 */
KIVO_API uint32_t kivo_frame_damage(const KivoVideo* video);

/** @name Seeking */
/** @{ */
#define KIVO_SEEK_KEY_FRAME 0x1u /**< Stop at the key frame at or before the frame: faster. */
/**
 * Leaves frame `frame` (1-based, clamped to the video) decoded exactly as
 * decoding every frame from the first would have it, by decoding forward from
 * its key frame. The sound of every open track then continues from the
 * frame's time. The next kivo_next_frame() decodes the frame after it.
 * A seek that fails (KIVO_ERROR_TRUNCATED, KIVO_ERROR_IO) leaves the video
 * on the frame it had decoded, its sound continuing from that frame's time.
 */
KIVO_API int kivo_seek(KivoVideo* video, uint32_t frame, uint32_t flags);
/**
 * kivo_seek() to the frame on show at `ms` milliseconds from the start:
 * frame floor(ms x rate_num / (rate_den x 1000)) + 1, as `kivo decode
 * --start` takes it (clamped to the video). KIVO_ERROR_ARGUMENT for a
 * negative time.
 */
KIVO_API int kivo_seek_time(KivoVideo* video, int64_t ms, uint32_t flags);
/** @} */

/**
 * Pacing for callers who let the library keep time (such as with
 * KIVO_OPTION_PLAY_SOUND, where the sound device's progress is the clock):
 * 1 when the next frame is due, 0 while the caller should wait (poll again
 * within about 10 ms), KIVO_ERROR_ARGUMENT for a NULL video. The clock starts with the first frame and restarts
 * after a seek. Callers with a clock of their own need not call it.
 */
KIVO_API int kivo_frame_due(KivoVideo* video);

/** The 1-based number of the decoded frame, 0 before the first. */
KIVO_API uint32_t kivo_frame_number(const KivoVideo* video);

/** @name Pixel formats (the names of `kivo decode --format`) */
/** @{ */
#define KIVO_FORMAT_BGR24 1     /**< 3 bytes B, G, R. */
#define KIVO_FORMAT_RGB24 2     /**< 3 bytes R, G, B. */
#define KIVO_FORMAT_BGRX 3      /**< 4 bytes B, G, R, 0. */
#define KIVO_FORMAT_RGBX 4      /**< 4 bytes R, G, B, 0. */
#define KIVO_FORMAT_BGRA 5      /**< 4 bytes B, G, R, alpha (255 without an alpha plane). */
#define KIVO_FORMAT_RGBA 6      /**< 4 bytes R, G, B, alpha. */
#define KIVO_FORMAT_ARGB4444 7  /**< 16-bit words: 4 bits each of alpha, R, G, B. */
#define KIVO_FORMAT_ARGB1555 8  /**< 16-bit words: 1 bit alpha, 5 bits each of R, G, B. */
#define KIVO_FORMAT_RGB555 9    /**< 16-bit words: 5 bits each of R, G, B. */
#define KIVO_FORMAT_RGB565 10   /**< 16-bit words: R 5, G 6, B 5 bits. */
#define KIVO_FORMAT_RGB655 11   /**< 16-bit words: R 6, G 5, B 5 bits. */
#define KIVO_FORMAT_RGB664 12   /**< 16-bit words: R 6, G 6, B 4 bits. */
#define KIVO_FORMAT_YUY2 13     /**< 4:2:2 bytes Y0, U, Y1, V. */
#define KIVO_FORMAT_UYVY 14     /**< 4:2:2 bytes U, Y0, V, Y1. */
#define KIVO_FORMAT_YV12 15     /**< Planar 4:2:0: Y (pitch bytes a row), then V and U (pitch/2 a row, height/2 rows). */
/** @} */

/** @name Copy flags */
/** @{ */
#define KIVO_COPY_CHANGED_ONLY 0x1u /**< The buffer holds the previous frame of this video: convert only what changed. */
/** @} */

/** Bytes per pixel of a format (YV12: 1, its luma plane), 0 for an unknown one. */
KIVO_API int kivo_format_bytes_per_pixel(int format);
/** Bytes a whole picture of the video spans in a format with the given pitch
 *  (|pitch| x height, plus the chroma planes of YV12); 0 for a format or
 *  pitch that kivo_copy_frame() refuses. With a negative pitch the span
 *  starts (height - 1) x |pitch| bytes before the top row's pointer. */
KIVO_API size_t kivo_frame_size(const KivoVideo* video, int format, int32_t pitch);

/**
 * Converts the decoded frame into the caller's buffer.
 * @param video the video.
 * @param pixels the first byte of the top row, whatever the pitch's sign.
 * @param pitch bytes from one row to the next; its size at least width x
 *        bytes per pixel. A negative pitch walks memory backwards: row y
 *        starts at pixels + y x pitch, so for a bottom-up buffer (a Windows
 *        bitmap) pass the start of its last row.
 * @param format a KIVO_FORMAT_* value.
 * @param flags KIVO_COPY_CHANGED_ONLY or 0.
 * @return KIVO_OK, KIVO_ERROR_STATE before the first frame, KIVO_ERROR_ARGUMENT,
 *         KIVO_ERROR_UNSUPPORTED for YV12 with a negative pitch.
 */
KIVO_API int kivo_copy_frame(KivoVideo* video, void* pixels, int32_t pitch, int format, uint32_t flags);

/** A rectangle in display pixels. */
typedef struct KivoRect {
    int32_t x;      /**< Left edge. */
    int32_t y;      /**< Top edge. */
    int32_t width;  /**< Width. */
    int32_t height; /**< Height. */
} KivoRect;

/** The decoded frame's planes, owned by the video and valid until the next decode, seek or close. */
typedef struct KivoPlanes {
    const uint8_t* y;     /**< Luma, `width` x `height` used of `y_pitch`-byte rows. */
    const uint8_t* u;     /**< Blue-difference chroma, half width and half height. */
    const uint8_t* v;     /**< Red-difference chroma. */
    const uint8_t* alpha; /**< NULL without an alpha plane (or with KIVO_OPTION_NO_ALPHA). */
    int32_t y_pitch;        /**< Bytes from one luma row to the next. */
    int32_t uv_pitch;       /**< Bytes from one chroma row to the next. */
    int32_t alpha_pitch;    /**< Bytes from one alpha row to the next (0 without alpha). */
    uint32_t width;         /**< The coded picture width (before any display doubling). */
    uint32_t height;        /**< The coded picture height. */
    uint32_t rect_count;    /**< Changed rectangles since the previous frame (0-8). */
    KivoRect rects[8];      /**< Their areas, in display pixels. */
} KivoPlanes;

/** Fills `planes` for the decoded frame: KIVO_OK or KIVO_ERROR_STATE. */
KIVO_API int kivo_get_planes(KivoVideo* video, KivoPlanes* planes);

/**
 * Reads up to `max_frames` sample frames (one sample per channel) of an open
 * track's sound, interleaved signed 16-bit, in order from the start of the
 * video (or from the time of the frame the last seek went to). Decoding a
 * frame decodes the sound its packet carries, which runs about 0.75 s ahead
 * of the picture. Each track keeps a fixed buffer (the file's, that lead plus
 * about one frame, or KivoOptions::audio_buffer_ms): memory stays bounded
 * however slowly the caller reads. When the caller reads too slowly (or
 * never), the oldest sound is dropped to make room, and kivo_audio_dropped()
 * counts the sample frames lost. May be called on another thread than the
 * decoding one (see Threads).
 * @param video the video.
 * @param track the index of the track among the open ones (0 = first; KivoTrackInfo::open_index), not its id.
 * @param samples room for max_frames x channels samples.
 * @param max_frames the most sample frames to copy.
 * @return the sample frames copied (0 when none are waiting), or a negative
 *         status (KIVO_ERROR_STATE while the library plays the sound itself).
 */
KIVO_API int64_t kivo_read_audio(KivoVideo* video, uint32_t track, int16_t* samples, int64_t max_frames);
/** Sample frames of a track dropped because they were not read in time (`track`: the open index). */
KIVO_API uint64_t kivo_audio_dropped(const KivoVideo* video, uint32_t track);
/**
 * The media time of the next sample frame kivo_read_audio() gives for an
 * open track (`track`: the open index), as a count of sample frames from
 * the start of the video (divide by KivoTrackInfo::rate for seconds); it
 * moves on with every read and every dropped sample, and to the frame's
 * time with a seek. A negative status for a bad video or track.
 */
KIVO_API int64_t kivo_audio_position(const KivoVideo* video, uint32_t track);

/** @name Encoding
 * Making Kivo files: open an encoder with the picture size and a rate
 * target, hand it every frame (YUV 4:2:0 planes or RGB pixels) and the sound
 * of its tracks, then finish. The encoder gives the bytes `kivo encode`
 * gives for the same settings and pictures when the tool knows the frame
 * count (`--frames`, or a built-in source). It keeps the pictures and sound
 * until kivo_encoder_finish() (1.5 bytes a pixel a frame, 2.5 with alpha),
 * which codes them (twice for a file size) and writes the file: a failed or
 * aborted encode writes nothing. One encoder is used by one thread at a
 * time; the coding itself runs on `threads` threads.
 */
/** @{ */

/** An encoder being fed. */
typedef struct KivoEncoder KivoEncoder;

/** The caller's own sink of bytes, written in order from the start of the file. */
typedef struct KivoWriter {
    /** Writes `size` bytes; returns 0, or a negative value on an error. */
    int (*write)(void* user, const void* data, size_t size);
    /** Called once by kivo_encoder_finish() or kivo_encoder_abort(). May be null. */
    void (*close)(void* user);
    /** Handed to every callback. */
    void* user;
} KivoWriter;

#define KIVO_ENCODER_ALPHA 0x1u /**< The frames carry an alpha plane (coded beside the picture). */

/** How to encode; zero every field you do not set. Give at most one of
 *  quality, bitrate and file_size (none: quality 40); peak_rate combines with each. */
typedef struct KivoEncoderOptions {
    uint32_t width;         /**< Picture width in pixels, 1-4096. */
    uint32_t height;        /**< Picture height in pixels, 1-4096. */
    uint32_t rate_num;      /**< Frames per second = rate_num / rate_den; 0 for 30. */
    uint32_t rate_den;      /**< See rate_num; 0 for 1. */
    uint32_t quality;       /**< Constant quality, 1 (smallest) to 100 (best); 0 for the default. */
    uint64_t bitrate;       /**< Average bits a second of the whole file, audio and headers included (one pass). */
    uint64_t file_size;     /**< Bytes of the whole file (two passes over the kept pictures). */
    uint64_t peak_rate;     /**< Most bytes in any second of the file; 0 for no limit. */
    uint32_t keyint;        /**< Longest distance between key frames; 0 for two seconds of frames. */
    uint32_t flags;         /**< KIVO_ENCODER_* bits. */
    uint32_t threads;       /**< Threads coding each frame, 0 for one per processor; the bytes never depend on it. */
    uint32_t audio_quality; /**< Sound quality 1 (smallest) to 100 (best); 0 for the default (70). */
    char* error_text;       /**< Optional: receives the reason of a failed call; must stay valid until finish or abort. */
    size_t error_text_size; /**< Bytes at error_text. */
    /** Nonzero: a file that misses its bitrate, file_size or peak_rate (even
     *  with every frame at the coarsest coding) is still written; zero: such
     *  an encode fails with KIVO_ERROR_UNSUPPORTED and writes nothing. */
    uint32_t best_effort;
    uint32_t reserved[7];   /**< Zero. */
} KivoEncoderOptions;

/**
 * Opens an encoder that writes to a file (replaced at kivo_encoder_finish()).
 * @return KIVO_OK, KIVO_ERROR_ARGUMENT (a null pointer, a bad size or rate,
 *         more than one target) or KIVO_ERROR_MEMORY.
 */
KIVO_API int kivo_encoder_open(const char* path, const KivoEncoderOptions* options, KivoEncoder** encoder);
/** Opens an encoder that writes through the caller's callbacks (copied; `user` must stay valid until finish or abort). */
KIVO_API int kivo_encoder_open_writer(const KivoWriter* writer, const KivoEncoderOptions* options,
                                      KivoEncoder** encoder);
/**
 * Adds an audio track of 16-bit sound (before the first frame).
 * @param encoder the encoder.
 * @param rate samples a second, 1-65535.
 * @param channels 1 or 2.
 * @param track receives the track's index for kivo_encoder_write_audio() (0, 1, ...; also its id in the file).
 * @return KIVO_OK, KIVO_ERROR_ARGUMENT, KIVO_ERROR_STATE after the first frame.
 */
KIVO_API int kivo_encoder_add_audio_track(KivoEncoder* encoder, uint32_t rate, uint32_t channels, uint32_t* track);
/**
 * Adds a frame from 8-bit YUV 4:2:0 planes: `width` x `height` luma (and
 * alpha, with KIVO_ENCODER_ALPHA), chroma of half the size rounded up.
 * The planes' width and height must be the encoder's; rects are ignored,
 * so a decoded frame's kivo_get_planes() can be handed straight in.
 */
KIVO_API int kivo_encoder_write_frame(KivoEncoder* encoder, const KivoPlanes* planes);
/**
 * Adds a frame from RGB pixels (KIVO_FORMAT_RGB24, BGR24, RGBX, BGRX, RGBA or
 * BGRA; the alpha byte is the alpha plane with KIVO_ENCODER_ALPHA), converted
 * to studio-range YUV as the inverse of the decoder's conversion, chroma
 * from the mean of each 2x2 block. With a negative pitch `pixels` points at
 * the top row and the rows go backwards through memory, as for kivo_copy_frame().
 * @return KIVO_OK, KIVO_ERROR_ARGUMENT, KIVO_ERROR_UNSUPPORTED for other formats.
 */
KIVO_API int kivo_encoder_write_rgb(KivoEncoder* encoder, const void* pixels, int32_t pitch, int format);
/** Adds `frames` sample frames of interleaved signed 16-bit sound to a track;
 *  sound past the last picture's end is cut. */
KIVO_API int kivo_encoder_write_audio(KivoEncoder* encoder, uint32_t track, const int16_t* samples, int64_t frames);
/**
 * Codes everything, writes the file and frees the encoder (also on failure).
 * @return KIVO_OK, KIVO_ERROR_STATE without frames, KIVO_ERROR_IO when writing
 *         fails, KIVO_ERROR_UNSUPPORTED when the peak rate cannot be kept or
 *         the file size or bit rate cannot be reached (without best_effort;
 *         the error text names the smallest reachable), KIVO_ERROR_MEMORY.
 */
KIVO_API int kivo_encoder_finish(KivoEncoder* encoder);
/** Frees the encoder without writing anything; NULL is ignored. */
KIVO_API void kivo_encoder_abort(KivoEncoder* encoder);
/** @} */

#ifdef __cplusplus
}
#endif

#endif
