// File input driver: the only code that touches a video file. It gives the
// stream two ways to read: a direct read for the header and index, and a
// buffered read for frame packets served from a read-ahead ring that the
// input worker (or the main thread, when it has time) fills in 16 KB chunks.
// It can slow reading down to simulate slow media and keeps the read-time
// counters the playback summary reports.
//
// Threads: read_header, read_frame, set_info and close run on the main
// thread; idle runs on the input worker (or the main thread through
// fin_top_up). `buffered`, `free_space` and the flags change only through the
// helpers of base/atomic.h, so read_frame may consume without the lock
// while idle produces; everything
// that moves the file pointer happens under the input service's mutex,
// reached through the lock hooks.
#pragma once
#include "input/iothread.h"
#include "platform/file.h"

#include <cstdint>

struct FileInput;

// The input's table of operations. Another input source can stand in for the
// file by filling the same table (a custom input open, OPEN_CUSTOM_INPUT).
typedef uint32_t (*FinReadHeader)(FileInput* input, uint32_t offset, void* dest, uint32_t size);
typedef uint32_t (*FinReadFrame)(FileInput* input, uint32_t frame, uint32_t offset, void* dest, uint32_t size);
typedef uint32_t (*FinGetBufferSize)(FileInput* input, uint32_t size);
typedef void (*FinSetInfo)(FileInput* input, uint8_t* buffer, uint32_t size, uint32_t file_size, uint32_t sim_rate);
typedef int32_t (*FinIdle)(FileInput* input);
typedef void (*FinClose)(FileInput* input);
typedef void (*FinHook)(FileInput* input);
typedef int (*FinTryHook)(FileInput* input);

// An offset of FIN_CURRENT reads from where the last read ended.
constexpr uint32_t FIN_CURRENT = 0xFFFFFFFFu;
// Background reads are whole chunks of this size, and the ring a multiple of it.
constexpr uint32_t FIN_CHUNK = 16384;

struct FileInput {
    FinReadHeader read_header;
    FinReadFrame read_frame;
    FinGetBufferSize get_buffer_size;
    FinSetInfo set_info;
    FinIdle idle;
    FinClose close;
    void* owner; // the VideoStream that embeds this input; the driver does not use it
    void* source; // a custom input's own record (its open stores it); the file driver leaves it null

    uint32_t at_end;     // a read came back short: later reads deliver only what the ring holds, until a seek
    uint32_t doing_read; // idle is inside its file read
    uint64_t bytes_read_total;        // written under the input mutex, atomically: statistics read it unlocked
    uint32_t main_busy;  // the main thread is inside a decode, advance or copy
    uint32_t read_time_ms;            // likewise
    uint32_t frame_read_time_ms;      // main thread only
    uint32_t idle_read_time_ms;       // likewise
    uint32_t background_read_time_ms; // likewise
    uint32_t buffer_size;             // set by set_info, then read-only
    uint32_t buffered_peak;
    uint32_t wanted;
    uint32_t buffered;   // bytes in the ring not yet consumed

    PlatFile file;
    uint32_t file_pos;   // stream offset of the next byte read from the file (input mutex)
    uint32_t stream_pos; // stream offset of the next byte read_frame delivers (main thread)
    uint8_t* read_ptr;   // main thread
    uint32_t free_space;
    uint8_t* ring_base;
    uint8_t* ring_end;
    uint8_t* write_ptr;  // input mutex
    uint32_t handle_given; // the caller's file: close leaves it open
    uint64_t base_offset;  // file offset of stream offset 0
    uint32_t file_size;
    uint32_t sim_rate;     // simulated bytes per second, 0 for none
    int32_t sim_debt_ms;

    FinHook lock_fn;       // take the input service's mutex (null: run unlocked)
    FinTryHook try_lock_fn;
    FinHook unlock_fn;
    FinHook yield_fn;
    IoService service;     // the input job on the input worker
};

// Opens a file by name, or with OPEN_HANDLE the open file *(const PlatFile*)
// source, whose current position becomes offset 0 and which close leaves
// open. Fills the operation table. 1 on success, 0 on failure. The record
// must be zeroed (or fresh) before the call.
int fin_open(FileInput* input, const void* source, uint32_t open_flags);

// The main thread's own background read: nothing when there is no ring; with
// check_fill, nothing while a background read is in progress or the ring is
// 75 % full or more. Otherwise tries the input mutex without waiting and, if
// taken, reads one chunk. Returns 1 when it got the mutex, 0 when it was busy,
// -1 when there was nothing to do.
int fin_top_up(FileInput* input, int check_fill);

// The input job's callbacks on the input worker.
uint32_t fin_job_due(IoService* service, uint32_t tick);
void fin_job_run(IoService* service, uint32_t tick);
