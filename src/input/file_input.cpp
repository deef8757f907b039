/*
 * Serves a file's bytes to a reader through a ring buffer that background calls to fin_idle fill
 * one FIN_CHUNK at a time, with direct file reads for whatever the ring cannot supply. The reader
 * side moves read_ptr and stream_pos, and the filler moves write_ptr and file_pos. The two sides
 * meet through the atomic buffered, free_space, wanted and at_end counters, and optional lock
 * callbacks guard seeks and the filler's reads. fin_open installs the operations and set_info
 * supplies the ring; fin_top_up or the IoService job pair decide when idle runs.
 */
#include "input/file_input.h"

#include "base/atomic.h"
#include "base/flags.h"
#include "base/timer.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace {

void lock(FileInput* in)
{
    if (in->lock_fn)
        in->lock_fn(in);
}

void unlock(FileInput* in)
{
    if (in->unlock_fn)
        in->unlock_fn(in);
}

// Zero when pos is at or past the file size.
uint32_t remaining_in_file(const FileInput* in, uint32_t pos)
{
    return in->file_size > pos ? in->file_size - pos : 0;
}

// Holds the reader back until n bytes that took `took_ms` have cost what the
// simulated medium would need.
void simulate_speed(FileInput* in, uint32_t n, uint32_t took_ms)
{
    if (in->sim_rate == 0)
        return;
    // sim_rate is in bytes per second: 65536 bytes at 1,000,000 cost 65 ms, and a read that took 5
    // ms adds 60 ms of debt. A read slower than its cost lowers the debt instead.
    uint32_t cost = static_cast<uint32_t>(static_cast<uint64_t>(n) * 1000u / in->sim_rate);
    in->sim_debt_ms += static_cast<int32_t>(cost - took_ms);
    while (in->sim_debt_ms > 0) {
        uint32_t last = timer_ms();
        uint32_t now;
        // Yields in zero-length sleeps until the debt has elapsed; unsigned subtraction keeps the
        // timing right across timer wrap-around.
        do {
            plat_sleep(0);
            now = timer_ms();
        } while (now - last < static_cast<uint32_t>(in->sim_debt_ms));
        in->sim_debt_ms -= static_cast<int32_t>(now - last);
    }
}

// One file read at the file pointer; a short read marks the end for good.
uint32_t read_file(FileInput* in, void* dest, uint32_t size)
{
    int64_t got = plat_file_read(in->file, dest, size);
    // A failed read counts as zero bytes, which also sets at_end.
    uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (n < size)
        atomic_store_u32(&in->at_end, 1);
    return n;
}

// Moves bytes out of the ring into dest; returns the count moved.
uint32_t copy_from_ring(FileInput* in, uint8_t* dest, uint32_t wanted)
{
    // buffered is read once, so bytes the filler adds during the copy wait for the next call.
    uint32_t c = std::min(atomic_load_u32(&in->buffered), wanted);
    uint32_t left = c;
    while (left > 0) {
        // Copies in at most two runs, the second after wrapping to ring_base. The counters are
        // updated per run, so the filler can reuse space early.
        uint32_t run = static_cast<uint32_t>(in->ring_end - in->read_ptr);
        uint32_t part = std::min(run, left);
        std::memcpy(dest, in->read_ptr, part);
        dest += part;
        left -= part;
        in->read_ptr += part;
        if (in->read_ptr == in->ring_end)
            in->read_ptr = in->ring_base;
        atomic_sub_u32(&in->buffered, part);
        atomic_add_u32(&in->free_space, part);
    }
    in->stream_pos += c;
    return c;
}

void update_wanted(FileInput* in)
{
    uint32_t wanted = std::min(remaining_in_file(in, in->stream_pos), in->buffer_size);
    uint32_t buffered = atomic_load_u32(&in->buffered);
    // When there is room for less than one more chunk above buffered, wanted drops to buffered so
    // the fill ratio reads as full.
    if (static_cast<uint64_t>(wanted) < static_cast<uint64_t>(buffered) + FIN_CHUNK)
        wanted = buffered; // the ring cannot usefully take another chunk
    atomic_store_u32(&in->wanted, wanted);
}

uint32_t fin_read_header(FileInput* in, uint32_t offset, void* dest, uint32_t size)
{
    lock(in);
    // Offsets are relative to base_offset; no seek is made for FIN_CURRENT or when the file
    // pointer is already there.
    if (offset != FIN_CURRENT && offset != in->file_pos) {
        plat_file_seek(in->file, in->base_offset + offset);
        in->file_pos = offset;
    }
    // Header reads bypass the ring, and the stream position follows the file pointer.
    int64_t got = plat_file_read(in->file, dest, size);
    uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
    in->file_pos += n;
    in->stream_pos = in->file_pos;
    atomic_store_u32(&in->wanted, std::min(in->buffer_size, remaining_in_file(in, in->file_pos)));
    unlock(in);
    return n;
}

uint32_t fin_read_frame(FileInput* in, uint32_t, uint32_t offset, void* dest_v, uint32_t size)
{
    uint8_t* dest = static_cast<uint8_t*>(dest_v);
    uint32_t start = timer_ms();
    bool locked = false;

    // An offset behind what has been delivered, or beyond the file pointer, needs a seek and
    // empties the ring. An offset between stream_pos and file_pos is already buffered, so the
    // bytes before it are dropped by advancing read_ptr.
    if (offset != FIN_CURRENT && offset != in->stream_pos) {
        lock(in);
        locked = true;
        if (offset < in->stream_pos || offset > in->file_pos) {
            plat_file_seek(in->file, in->base_offset + offset);
            in->file_pos = in->stream_pos = offset;
            // A seek back into a file cut short reads its whole part again.
            atomic_store_u32(&in->at_end, 0);
            atomic_store_u32(&in->free_space, in->buffer_size);
            atomic_store_u32(&in->buffered, 0);
            in->read_ptr = in->write_ptr = in->ring_base;
        } else {
            uint32_t n = offset - in->stream_pos;
            in->stream_pos = offset;
            atomic_add_u32(&in->free_space, n);
            atomic_sub_u32(&in->buffered, n);
            in->read_ptr += n;
            if (in->read_ptr >= in->ring_end)
                in->read_ptr -= in->ring_end - in->ring_base;
        }
    }

    // The first look at the ring is made without the lock, the second with it.
    uint32_t done = copy_from_ring(in, dest, size);
    if (done < size && !locked) {
        // The retry under the lock picks up a chunk that fin_idle may have finished meanwhile;
        // fin_idle holds the lock while filling when try_lock_fn is set.
        lock(in);
        locked = true;
        done += copy_from_ring(in, dest + done, size - done);
    }
    // Past the end of a file cut short only what the ring holds is delivered.
    if (done < size && !atomic_load_u32(&in->at_end)) {
        uint32_t t0 = timer_ms();
        // The remainder comes straight from the file into dest, bypassing the ring, and is timed
        // and throttled like a background read.
        uint32_t n = read_file(in, dest + done, size - done);
        in->file_pos += n;
        in->stream_pos += n;
        atomic_add_u64(&in->bytes_read_total, n);
        done += n;
        simulate_speed(in, n, timer_ms() - t0);
        atomic_add_u32(&in->read_time_ms, timer_ms() - t0);
    }
    // Counts the whole call, waits and copies included.
    in->frame_read_time_ms += timer_ms() - start;
    // Recomputed while still holding any lock taken above.
    update_wanted(in);
    if (locked)
        unlock(in);
    return done;
}

uint32_t fin_get_buffer_size(FileInput*, uint32_t size)
{
    // Rounds up to whole chunks, capped at 0xFFFFC000; a size of 1 gives one chunk.
    uint64_t rounded = (static_cast<uint64_t>(size) + FIN_CHUNK - 1) / FIN_CHUNK * FIN_CHUNK;
    return rounded > 0xFFFFC000u ? 0xFFFFC000u : static_cast<uint32_t>(rounded);
}

void fin_set_info(FileInput* in, uint8_t* buffer, uint32_t size, uint32_t file_size, uint32_t sim_rate)
{
    lock(in);
    // Trimmed to whole chunks so that write_ptr, moving a chunk at a time, lands exactly on
    // ring_end; a null buffer gives size 0 and no ring.
    size -= size % FIN_CHUNK;
    if (!buffer)
        size = 0;
    in->ring_base = in->read_ptr = in->write_ptr = buffer;
    in->ring_end = buffer ? buffer + size : buffer;
    in->buffer_size = size;
    atomic_store_u32(&in->free_space, size);
    atomic_store_u32(&in->buffered, 0);
    in->file_size = file_size;
    in->sim_rate = sim_rate;
    unlock(in);
}

int32_t fin_idle(FileInput* in)
{
    if (atomic_load_u32(&in->at_end))
        return 0;
    // main_busy is sampled before and after the read; if it is set either time, the read counts as
    // background time rather than idle time.
    bool was_busy = atomic_load_u32(&in->main_busy) != 0;
    // Returns -1 without waiting when another thread holds the lock; without a try_lock callback,
    // the fill runs unlocked.
    if (in->try_lock_fn && !in->try_lock_fn(in)) {
        if (in->yield_fn)
            in->yield_fn(in);
        return -1;
    }
    int32_t result = 0;
    // A read happens only when a whole chunk fits in the ring and at least one chunk remains in
    // the file.
    if (atomic_load_u32(&in->free_space) < FIN_CHUNK || remaining_in_file(in, in->file_pos) < FIN_CHUNK) {
        // The last partial chunk is never read in the background: read_frame
        // reads it directly.
        atomic_store_u32(&in->wanted, atomic_load_u32(&in->buffered));
    } else {
        uint32_t t0 = timer_ms();
        atomic_store_u32(&in->doing_read, 1);
        uint32_t n = read_file(in, in->write_ptr, FIN_CHUNK);
        atomic_store_u32(&in->doing_read, 0);
        atomic_add_u64(&in->bytes_read_total, n);
        in->file_pos += n;
        in->write_ptr += n;
        if (in->write_ptr >= in->ring_end)
            in->write_ptr = in->ring_base;
        atomic_sub_u32(&in->free_space, n);
        uint32_t buffered = atomic_add_u32(&in->buffered, n);
        if (buffered > atomic_load_u32(&in->buffered_peak))
            atomic_store_u32(&in->buffered_peak, buffered);
        simulate_speed(in, n, timer_ms() - t0);
        uint32_t took = timer_ms() - t0;
        atomic_add_u32(&in->read_time_ms, took);
        if (was_busy || atomic_load_u32(&in->main_busy))
            atomic_add_u32(&in->background_read_time_ms, took);
        else
            atomic_add_u32(&in->idle_read_time_ms, took);
        // Returns the bytes read; the result is 0 at the end, when the ring is full, or near the
        // file's end.
        result = static_cast<int32_t>(n);
    }
    // Unlocks only when the lock was taken above through try_lock_fn.
    if (in->unlock_fn && in->try_lock_fn)
        in->unlock_fn(in);
    return result;
}

void fin_close(FileInput* in)
{
    lock(in);
    // A handle passed in by the caller stays open; only the file field is cleared.
    if (!in->handle_given)
        plat_file_close(in->file);
    in->file = PLAT_NO_FILE;
    unlock(in);
}

} // namespace

int fin_open(FileInput* in, const void* source, uint32_t open_flags)
{
    // Zeroes everything, callbacks included, so lock callbacks set before this call are lost.
    std::memset(static_cast<void*>(in), 0, sizeof *in);
    in->file = PLAT_NO_FILE;
    if (open_flags & OPEN_HANDLE) {
        if (!source)
            return 0;
        PlatFile f = *static_cast<const PlatFile*>(source);
        int64_t pos = plat_file_tell(f);
        if (f == PLAT_NO_FILE || pos < 0)
            return 0;
        in->file = f;
        in->handle_given = 1;
        // Later offsets are counted from where the handle stood at open.
        in->base_offset = static_cast<uint64_t>(pos);
    } else {
        in->file = plat_file_open_read(static_cast<const char*>(source));
        if (in->file == PLAT_NO_FILE)
            return 0;
    }
    in->read_header = fin_read_header;
    in->read_frame = fin_read_frame;
    in->get_buffer_size = fin_get_buffer_size;
    in->set_info = fin_set_info;
    in->idle = fin_idle;
    in->close = fin_close;
    return 1;
}

int fin_top_up(FileInput* in, int check_fill)
{
    // Returns -1 without a ring, while a read is in progress, or when the ring holds at least 75%
    // of wanted. Returns 0 when the lock is busy and 1 after one idle step.
    if (!in->ring_base)
        return -1;
    if (check_fill) {
        if (atomic_load_u32(&in->doing_read))
            return -1;
        // The +1 on both sides avoids dividing by zero: with nothing wanted or buffered the fill
        // is 100%, and 299 of 399 bytes gives 300 * 100 / 400 = 75.
        uint64_t fill = (static_cast<uint64_t>(atomic_load_u32(&in->buffered)) + 1) * 100 /
                        (static_cast<uint64_t>(atomic_load_u32(&in->wanted)) + 1);
        if (fill >= 75)
            return -1;
    }
    if (in->try_lock_fn && !in->try_lock_fn(in))
        return 0;
    in->idle(in);
    if (in->try_lock_fn && in->unlock_fn)
        in->unlock_fn(in);
    return 1;
}

uint32_t fin_job_due(IoService* service, uint32_t tick)
{
    FileInput* in = static_cast<FileInput*>(service->owner);
    // An input at its end or without a ring can never fill up: asking again
    // would keep the pass going forever.
    if (atomic_load_u32(&in->at_end) || in->buffer_size == 0)
        return 0;
    // Same fill measure as fin_top_up.
    uint64_t p = (static_cast<uint64_t>(atomic_load_u32(&in->buffered)) + 1) * 100 /
                 (static_cast<uint64_t>(atomic_load_u32(&in->wanted)) + 1);
    if (p < 50)
        return ~static_cast<uint32_t>(p); // below half full beats everything, emptiest first
    // An input at least half full that was already served this tick is not due.
    if (service->last_tick == tick)
        return 0;
    // Earlier last_tick values give larger results, so the input that has waited longest is served
    // first.
    return 0x80000000u - service->last_tick; // longest unserved first
}

void fin_job_run(IoService* service, uint32_t tick)
{
    FileInput* in = static_cast<FileInput*>(service->owner);
    in->idle(in);
    // Records the tick, so fin_job_due skips this input for the rest of the tick unless it drops
    // below half full.
    service->last_tick = tick;
}
