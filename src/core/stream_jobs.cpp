#include "core/jobs.h"
#include "core/stream.h"
#include "platform/thread.h"
#include "sound/sound.h"

namespace {

IoThread* g_input_worker;
IoThread* g_sound_worker;

// The input's lock hooks are the input job's mutex. Until the job is
// registered (and after it is removed) the service has no mutex, and the
// hooks then let every operation run unlocked.
void input_lock(FileInput* in)
{
    iot_lock(&in->service);
}

int input_try_lock(FileInput* in)
{
    return iot_try_lock(&in->service);
}

void input_unlock(FileInput* in)
{
    iot_unlock(&in->service);
}

void input_yield(FileInput*)
{
    plat_thread_yield();
}

IoThread* running_worker(IoThread** slot, int32_t rate)
{
    if (!*slot) {
        *slot = iot_create(rate);
        if (*slot)
            iot_resume(*slot);
    }
    return *slot;
}

bool has_input_job(const VideoStream* s)
{
    return !s->image && !(s->flags & OPEN_NO_THREAD);
}

bool has_sound_job(const VideoStream* s)
{
    return s->open_track_count > 0 && !s->sound_tracks[0].own_pump;
}

} // namespace

IoThread* stream_input_worker()
{
    return g_input_worker;
}

IoThread* stream_sound_worker()
{
    return g_sound_worker;
}

void stream_start_jobs(VideoStream* s)
{
    if (!s)
        return;
    FileInput& in = s->input;
    if (!s->image) {
        in.lock_fn = input_lock;
        in.try_lock_fn = input_try_lock;
        in.unlock_fn = input_unlock;
        in.yield_fn = input_yield;
    }
    // The hooks are in place before a worker can see the service, so the
    // worker never runs the input unlocked.
    if (has_input_job(s)) {
        if (IoThread* worker = running_worker(&g_input_worker, STREAM_INPUT_WORKER_RATE)) {
            in.service.owner = &in;
            iot_add_service(fin_job_due, fin_job_run, &in.service, worker);
        }
    }
    // Registering creates the sound lock; until then (and without a worker,
    // or when the registration fails) the sound service runs unlocked on the
    // main thread alone, as the input does, which the main thread tops up.
    if (has_sound_job(s)) {
        if (IoThread* worker = running_worker(&g_sound_worker, STREAM_SOUND_WORKER_RATE)) {
            s->sound_service.owner = s;
            iot_add_service(snd_job_due, snd_job_run, &s->sound_service, worker);
        }
    }
}

void stream_stop_jobs(VideoStream* s)
{
    if (!s)
        return;
    IoService* input_job = has_input_job(s) ? &s->input.service : nullptr;
    IoService* sound_job = has_sound_job(s) ? &s->sound_service : nullptr;
    if (!input_job && !sound_job)
        return;
    uint32_t gone = iot_remove_services(g_sound_worker, g_input_worker, input_job, sound_job, 1);
    if (gone & 1)
        g_input_worker = nullptr;
    if (gone & 2)
        g_sound_worker = nullptr;
}
