// kivo._kivo: the thin layer between Python and libkivo's C interface. It
// holds the handles, copies pixels and samples into Python bytearrays (the
// Python side views them as numpy arrays, so no numpy headers are needed at
// build time) and turns statuses into exceptions. Every call that decodes,
// converts or encodes runs with the GIL released; a mutex per handle keeps
// calls on one handle from overlapping, as the library asks. The mutex is
// always taken after the GIL is released, so a reader callback that takes
// the GIL back cannot deadlock against a thread waiting for the handle.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kivo/kivo.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

PyObject* g_raise = nullptr; // kivo._raise(status, text): raises the right exception class

// Raises the kivo exception for a status, with the library's text (or the
// open's own reason when there is one). Returns null for the caller to return.
PyObject* raise_status(int status, const char* text = nullptr)
{
    if (PyErr_Occurred())
        return nullptr; // a reader callback's own exception wins
    if (!g_raise) {
        PyErr_SetString(PyExc_RuntimeError, text && *text ? text : kivo_status_text(status));
        return nullptr;
    }
    PyObject* r = PyObject_CallFunction(g_raise, "is", status, text && *text ? text : kivo_status_text(status));
    Py_XDECREF(r);
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_RuntimeError, "kivo._raise did not raise");
    return nullptr;
}

// --- Videos ------------------------------------------------------------------

struct VideoObject {
    PyObject_HEAD
    KivoVideo* video;
    std::mutex* lock;
    Py_buffer memory;  // the bytes of a video opened from memory (obj null otherwise)
    PyObject* file;    // the file object of a video opened through a reader
    PyObject* failure; // an exception a reader callback raised, kept for the caller
};

// Reader callbacks over a Python binary file object. They run on the thread
// that called into the library, with the GIL released, so they take it back.
int64_t file_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    VideoObject* self = static_cast<VideoObject*>(user);
    PyGILState_STATE gil = PyGILState_Ensure();
    int64_t done = -1;
    if (!self->failure) {
        PyObject* r = PyObject_CallMethod(self->file, "seek", "K", static_cast<unsigned long long>(offset));
        PyObject* data = nullptr;
        if (r)
            data = PyObject_CallMethod(self->file, "read", "n", static_cast<Py_ssize_t>(size));
        Py_XDECREF(r);
        if (data && PyBytes_Check(data) && static_cast<size_t>(PyBytes_GET_SIZE(data)) <= size) {
            done = PyBytes_GET_SIZE(data);
            std::memcpy(buffer, PyBytes_AS_STRING(data), static_cast<size_t>(done));
        } else if (data) {
            PyErr_SetString(PyExc_TypeError, "the file object's read() must return bytes (open it in binary mode)");
        }
        Py_XDECREF(data);
        if (PyErr_Occurred()) {
            PyObject *type, *value, *trace;
            PyErr_Fetch(&type, &value, &trace);
            PyErr_NormalizeException(&type, &value, &trace);
            if (trace)
                PyException_SetTraceback(value, trace);
            self->failure = value;
            Py_XDECREF(type);
            Py_XDECREF(trace);
            done = -1;
        }
    }
    PyGILState_Release(gil);
    return done;
}

int64_t file_size(void* user)
{
    VideoObject* self = static_cast<VideoObject*>(user);
    PyGILState_STATE gil = PyGILState_Ensure();
    int64_t size = -1;
    PyObject* r = PyObject_CallMethod(self->file, "seek", "ii", 0, 2);
    if (r && PyLong_Check(r))
        size = PyLong_AsLongLong(r);
    Py_XDECREF(r);
    PyErr_Clear(); // an unseekable end only means the size is unknown
    PyGILState_Release(gil);
    return size;
}

// Moves a reader callback's exception into place; true when there was one.
bool take_failure(VideoObject* self)
{
    if (!self->failure)
        return false;
    PyObject* e = self->failure;
    self->failure = nullptr;
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e)), e);
    Py_DECREF(e);
    return true;
}

void video_release(VideoObject* self)
{
    if (self->video) {
        KivoVideo* v = self->video;
        self->video = nullptr;
        Py_BEGIN_ALLOW_THREADS
        {
            std::lock_guard<std::mutex> hold(*self->lock);
            kivo_close(v);
        }
        Py_END_ALLOW_THREADS
    }
    if (self->memory.obj)
        PyBuffer_Release(&self->memory);
    Py_CLEAR(self->file);
    Py_CLEAR(self->failure);
}

void video_dealloc(VideoObject* self)
{
    PyTypeObject* type = Py_TYPE(self);
    video_release(self);
    delete self->lock;
    type->tp_free(reinterpret_cast<PyObject*>(self));
    Py_DECREF(type); // instances of a heap type hold a reference to it
}

PyObject* video_new(PyTypeObject* type, PyObject*, PyObject*)
{
    VideoObject* self = reinterpret_cast<VideoObject*>(type->tp_alloc(type, 0));
    if (!self)
        return nullptr;
    self->lock = new (std::nothrow) std::mutex;
    if (!self->lock) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(self);
}

// Video(source, tracks=None, alpha=True): source is a str path, an object
// with the buffer interface, or a binary file object; tracks a list of
// track ids to open (None: every track).
int video_init(VideoObject* self, PyObject* args, PyObject* kwargs)
{
    static const char* names[] = {"source", "tracks", "alpha", nullptr};
    PyObject* source = nullptr;
    PyObject* tracks = Py_None;
    int alpha = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|Op", const_cast<char**>(names), &source, &tracks, &alpha))
        return -1;
    if (self->video) {
        PyErr_SetString(PyExc_RuntimeError, "already open");
        return -1;
    }
    char reason[256] = "";
    KivoOptions options{};
    options.error_text = reason;
    options.error_text_size = sizeof reason;
    if (!alpha)
        options.flags |= KIVO_OPTION_NO_ALPHA;
    if (tracks != Py_None) {
        PyObject* seq = PySequence_Fast(tracks, "tracks must be a list of track ids");
        if (!seq)
            return -1;
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        if (n > 8) {
            Py_DECREF(seq);
            PyErr_SetString(PyExc_ValueError, "at most 8 tracks");
            return -1;
        }
        for (Py_ssize_t i = 0; i < n; i++)
            options.track_ids[i] = static_cast<uint32_t>(PyLong_AsUnsignedLong(PySequence_Fast_GET_ITEM(seq, i)));
        Py_DECREF(seq);
        if (PyErr_Occurred())
            return -1;
        if (n == 0)
            options.flags |= KIVO_OPTION_NO_AUDIO;
        options.track_count = static_cast<uint32_t>(n);
    }
    int status = KIVO_ERROR_ARGUMENT;
    KivoVideo* video = nullptr;
    if (PyUnicode_Check(source) || PyObject_HasAttrString(source, "__fspath__")) {
        PyObject* encoded = nullptr;
        if (!PyUnicode_FSConverter(source, &encoded))
            return -1;
        const char* path = PyBytes_AS_STRING(encoded);
        Py_BEGIN_ALLOW_THREADS
        status = kivo_open_file(path, &options, &video);
        Py_END_ALLOW_THREADS
        Py_DECREF(encoded);
    } else if (PyObject_CheckBuffer(source)) {
        if (PyObject_GetBuffer(source, &self->memory, PyBUF_SIMPLE) != 0)
            return -1;
        Py_BEGIN_ALLOW_THREADS
        status = kivo_open_memory(self->memory.buf, static_cast<size_t>(self->memory.len), &options, &video);
        Py_END_ALLOW_THREADS
    } else if (PyObject_HasAttrString(source, "read") && PyObject_HasAttrString(source, "seek")) {
        Py_INCREF(source);
        self->file = source;
        KivoReader reader{};
        reader.read = file_read;
        reader.size = file_size;
        reader.user = self;
        Py_BEGIN_ALLOW_THREADS
        status = kivo_open_reader(&reader, &options, &video);
        Py_END_ALLOW_THREADS
    } else {
        PyErr_SetString(PyExc_TypeError, "source must be a path, bytes-like data or a binary file object");
        return -1;
    }
    if (status != KIVO_OK) {
        if (!take_failure(self))
            raise_status(status, reason);
        video_release(self);
        return -1;
    }
    self->video = video;
    return 0;
}

// The open video, or null with ValueError set.
KivoVideo* open_video(VideoObject* self)
{
    if (!self->video)
        PyErr_SetString(PyExc_ValueError, "the video is closed");
    return self->video;
}

PyObject* video_close(VideoObject* self, PyObject*)
{
    video_release(self);
    Py_RETURN_NONE;
}

PyObject* video_info(VideoObject* self, PyObject*)
{
    if (!open_video(self))
        return nullptr;
    KivoInfo info;
    kivo_get_info(self->video, &info);
    PyObject* tracks = PyList_New(0);
    if (!tracks)
        return nullptr;
    for (uint32_t t = 0; t < info.track_count && t < 8; t++) {
        const KivoTrackInfo& k = info.tracks[t];
        PyObject* item = Py_BuildValue("{s:I,s:I,s:I,s:I,s:O}", "id", k.id, "rate", k.rate, "channels", k.channels,
                                       "bits", k.bits, "open", k.open ? Py_True : Py_False);
        if (!item || PyList_Append(tracks, item) != 0) {
            Py_XDECREF(item);
            Py_DECREF(tracks);
            return nullptr;
        }
        Py_DECREF(item);
    }
    return Py_BuildValue("{s:I,s:I,s:I,s:I,s:I,s:d,s:I,s:O,s:N}", "width", info.width, "height", info.height,
                         "frame_count", info.frame_count, "rate_num", info.rate_num, "rate_den", info.rate_den,
                         "duration", info.duration, "key_frames", info.key_frame_count, "has_alpha",
                         info.has_alpha ? Py_True : Py_False, "tracks", tracks);
}

// Runs one library call on the video with the GIL released and the
// handle's mutex held.
template <class Call>
auto unlocked(VideoObject* self, Call call)
{
    decltype(call()) result;
    Py_BEGIN_ALLOW_THREADS
    {
        std::lock_guard<std::mutex> hold(*self->lock);
        result = call();
    }
    Py_END_ALLOW_THREADS
    return result;
}

// next_frame() -> True, or False after the last frame.
PyObject* video_next_frame(VideoObject* self, PyObject*)
{
    KivoVideo* v = open_video(self);
    if (!v)
        return nullptr;
    const int status = unlocked(self, [v] { return kivo_next_frame(v); });
    if (take_failure(self))
        return nullptr;
    if (status == KIVO_END)
        Py_RETURN_FALSE;
    if (status != KIVO_OK)
        return raise_status(status);
    Py_RETURN_TRUE;
}

PyObject* video_seek(VideoObject* self, PyObject* args)
{
    unsigned long frame = 0;
    int key = 0;
    if (!PyArg_ParseTuple(args, "k|p", &frame, &key))
        return nullptr;
    KivoVideo* v = open_video(self);
    if (!v)
        return nullptr;
    const uint32_t target = frame > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(frame);
    const int status = unlocked(self, [v, target, key] { return kivo_seek(v, target, key ? KIVO_SEEK_KEY_FRAME : 0); });
    if (take_failure(self))
        return nullptr;
    if (status != KIVO_OK)
        return raise_status(status);
    return PyLong_FromUnsignedLong(kivo_frame_number(v));
}

PyObject* video_frame_number(VideoObject* self, PyObject*)
{
    KivoVideo* v = open_video(self);
    return v ? PyLong_FromUnsignedLong(kivo_frame_number(v)) : nullptr;
}

// copy(format) -> bytearray of the decoded frame in a KIVO_FORMAT_*, rows
// packed (pitch = width x bytes per pixel).
PyObject* video_copy(VideoObject* self, PyObject* args)
{
    int format = 0;
    if (!PyArg_ParseTuple(args, "i", &format))
        return nullptr;
    KivoVideo* v = open_video(self);
    if (!v)
        return nullptr;
    const int bpp = kivo_format_bytes_per_pixel(format);
    if (bpp == 0 || format == KIVO_FORMAT_YV12)
        return raise_status(KIVO_ERROR_ARGUMENT, "unknown or planar pixel format");
    KivoInfo info;
    kivo_get_info(v, &info);
    const int32_t pitch = static_cast<int32_t>(info.width) * bpp;
    PyObject* out = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(pitch) * info.height);
    if (!out)
        return nullptr;
    char* pixels = PyByteArray_AS_STRING(out);
    const int status = unlocked(self, [v, pixels, pitch, format] { return kivo_copy_frame(v, pixels, pitch, format, 0); });
    if (status != KIVO_OK) {
        Py_DECREF(out);
        return raise_status(status);
    }
    return out;
}

// Packs rows of a plane into a new bytearray.
PyObject* plane_bytes(const uint8_t* src, int32_t pitch, uint32_t width, uint32_t height)
{
    PyObject* out = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(width) * height);
    if (!out)
        return nullptr;
    char* dst = PyByteArray_AS_STRING(out);
    for (uint32_t y = 0; y < height; y++)
        std::memcpy(dst + static_cast<size_t>(y) * width, src + static_cast<ptrdiff_t>(y) * pitch, width);
    return out;
}

// planes() -> (width, height, Y, U, V, A or None): packed copies, chroma at
// half size rounded up.
PyObject* video_planes(VideoObject* self, PyObject*)
{
    KivoVideo* v = open_video(self);
    if (!v)
        return nullptr;
    KivoPlanes p;
    const int status = unlocked(self, [v, &p] { return kivo_get_planes(v, &p); });
    if (status != KIVO_OK)
        return raise_status(status);
    const uint32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    PyObject* y = plane_bytes(p.y, p.y_pitch, p.width, p.height);
    PyObject* u = y ? plane_bytes(p.u, p.uv_pitch, cw, ch) : nullptr;
    PyObject* vv = u ? plane_bytes(p.v, p.uv_pitch, cw, ch) : nullptr;
    PyObject* a = Py_None;
    Py_INCREF(a);
    if (vv && p.alpha) {
        Py_DECREF(a);
        a = plane_bytes(p.alpha, p.alpha_pitch, p.width, p.height);
    }
    if (!y || !u || !vv || !a) {
        Py_XDECREF(y);
        Py_XDECREF(u);
        Py_XDECREF(vv);
        Py_XDECREF(a);
        return nullptr;
    }
    return Py_BuildValue("IINNNN", p.width, p.height, y, u, vv, a);
}

// Channels of an open track, 0 when there is no such open track.
uint32_t open_track_channels(KivoVideo* v, uint32_t track)
{
    KivoInfo info;
    kivo_get_info(v, &info);
    uint32_t seen = 0;
    for (uint32_t t = 0; t < info.track_count && t < 8; t++) {
        if (!info.tracks[t].open)
            continue;
        if (seen++ == track)
            return info.tracks[t].channels;
    }
    return 0;
}

// Appends what waits in a track's buffer (at most limit sample frames when
// limit is not negative); the count read, or a negative status.
int64_t drain_audio(KivoVideo* v, uint32_t track, uint32_t channels, int64_t limit, std::vector<int16_t>* out)
{
    const int64_t per_read = 4096;
    int64_t total = 0;
    while (limit < 0 || total < limit) {
        const int64_t want = limit < 0 ? per_read : std::min<int64_t>(per_read, limit - total);
        const size_t at = out->size();
        out->resize(at + static_cast<size_t>(want) * channels);
        const int64_t got = kivo_read_audio(v, track, out->data() + at, want);
        out->resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)) * channels);
        if (got < 0)
            return got;
        total += got;
        if (got < want)
            break;
    }
    return total;
}

// read_audio(track, max_frames=-1, to_end=False) -> (channels, bytearray
// of int16 samples): the sound waiting in the track's buffer; with to_end,
// decodes every remaining frame and collects the track's whole sound on the
// way (after each frame, so the track's fixed buffer never overflows).
PyObject* video_read_audio(VideoObject* self, PyObject* args)
{
    unsigned int track = 0;
    long long limit = -1;
    int to_end = 0;
    if (!PyArg_ParseTuple(args, "I|Lp", &track, &limit, &to_end))
        return nullptr;
    KivoVideo* v = open_video(self);
    if (!v)
        return nullptr;
    const uint32_t channels = open_track_channels(v, track);
    if (channels == 0)
        return raise_status(KIVO_ERROR_ARGUMENT, "no such audio track");
    std::vector<int16_t> samples;
    const int status = unlocked(self, [&] {
        for (;;) {
            const int s = to_end ? kivo_next_frame(v) : KIVO_END;
            const int64_t got = drain_audio(v, track, channels, limit, &samples);
            if (got < 0)
                return static_cast<int>(got);
            if (s != KIVO_OK)
                return s;
        }
    });
    if (take_failure(self))
        return nullptr;
    if (status != KIVO_END)
        return raise_status(status);
    return Py_BuildValue("IN", channels,
                         PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(samples.data()),
                                                       static_cast<Py_ssize_t>(samples.size() * 2)));
}

PyMethodDef video_methods[] = {
    {"close", reinterpret_cast<PyCFunction>(video_close), METH_NOARGS, "Closes the video."},
    {"info", reinterpret_cast<PyCFunction>(video_info), METH_NOARGS, "What the video holds, as a dict."},
    {"next_frame", reinterpret_cast<PyCFunction>(video_next_frame), METH_NOARGS, "Decodes the next frame."},
    {"seek", reinterpret_cast<PyCFunction>(video_seek), METH_VARARGS, "Decodes the given 1-based frame."},
    {"frame_number", reinterpret_cast<PyCFunction>(video_frame_number), METH_NOARGS, "The decoded frame's number."},
    {"copy", reinterpret_cast<PyCFunction>(video_copy), METH_VARARGS, "The decoded frame in a pixel format."},
    {"planes", reinterpret_cast<PyCFunction>(video_planes), METH_NOARGS, "Copies of the decoded frame's planes."},
    {"read_audio", reinterpret_cast<PyCFunction>(video_read_audio), METH_VARARGS, "The sound waiting in a track."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot video_slots[] = {
    {Py_tp_doc, const_cast<char*>("A libkivo video handle.")},
    {Py_tp_new, reinterpret_cast<void*>(video_new)},
    {Py_tp_init, reinterpret_cast<void*>(video_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(video_dealloc)},
    {Py_tp_methods, video_methods},
    {0, nullptr},
};

PyType_Spec video_spec = {"kivo._kivo.Video", sizeof(VideoObject), 0, Py_TPFLAGS_DEFAULT, video_slots};

// --- Writing -------------------------------------------------------------------

// encode(path, (width, height, rate_num, rate_den, quality, bitrate,
// file_size, keyint, alpha, best_effort), frames, audio, audio_rate,
// channels): frames
// yields (format, pixels) with packed RGB rows, or (0, y, u, v, alpha or
// None) with packed planes; audio is bytes of int16 samples or None. The
// GIL is released while each frame is taken in and while the file is coded.
PyObject* module_encode(PyObject*, PyObject* args)
{
    PyObject* path_obj = nullptr;
    PyObject* frames = nullptr;
    PyObject* audio = Py_None;
    unsigned int audio_rate = 0, channels = 0;
    KivoEncoderOptions o{};
    unsigned long long bitrate = 0, file_size = 0;
    int alpha = 0, best_effort = 0;
    if (!PyArg_ParseTuple(args, "O&(IIIIIKKIpp)O|OII", PyUnicode_FSConverter, &path_obj, &o.width, &o.height,
                          &o.rate_num, &o.rate_den, &o.quality, &bitrate, &file_size, &o.keyint, &alpha,
                          &best_effort, &frames, &audio, &audio_rate, &channels))
        return nullptr;
    o.best_effort = best_effort ? 1 : 0;
    char reason[256] = "";
    o.bitrate = bitrate;
    o.file_size = file_size;
    o.flags = alpha ? KIVO_ENCODER_ALPHA : 0;
    o.error_text = reason;
    o.error_text_size = sizeof reason;
    KivoEncoder* enc = nullptr;
    int status = kivo_encoder_open(PyBytes_AS_STRING(path_obj), &o, &enc);
    Py_DECREF(path_obj);
    if (status != KIVO_OK)
        return raise_status(status, reason);
    if (audio != Py_None) {
        Py_buffer b;
        uint32_t track = 0;
        if (PyObject_GetBuffer(audio, &b, PyBUF_SIMPLE) != 0) {
            kivo_encoder_abort(enc);
            return nullptr;
        }
        status = kivo_encoder_add_audio_track(enc, audio_rate, channels, &track);
        if (status == KIVO_OK)
            status = kivo_encoder_write_audio(enc, track, static_cast<const int16_t*>(b.buf),
                                              b.len / 2 / std::max(1u, channels));
        PyBuffer_Release(&b);
        if (status != KIVO_OK) {
            kivo_encoder_abort(enc);
            return raise_status(status, reason);
        }
    }
    PyObject* it = PyObject_GetIter(frames);
    PyObject* item = nullptr;
    while (it && (item = PyIter_Next(it)) != nullptr) {
        int format = 0;
        PyObject* data[4] = {nullptr, nullptr, nullptr, nullptr};
        if (!PyArg_ParseTuple(item, "iO|OOO", &format, &data[0], &data[1], &data[2], &data[3])) {
            Py_DECREF(item);
            break;
        }
        Py_buffer b[4] = {};
        int held = 0;
        for (; held < 4 && data[held] && data[held] != Py_None; held++)
            if (PyObject_GetBuffer(data[held], &b[held], PyBUF_SIMPLE) != 0)
                break;
        if (!PyErr_Occurred()) {
            if (format == 0) {
                KivoPlanes p{};
                p.y = static_cast<const uint8_t*>(b[0].buf);
                p.u = static_cast<const uint8_t*>(b[1].buf);
                p.v = static_cast<const uint8_t*>(b[2].buf);
                p.alpha = held > 3 ? static_cast<const uint8_t*>(b[3].buf) : nullptr;
                p.width = o.width, p.height = o.height;
                p.y_pitch = static_cast<int32_t>(o.width), p.uv_pitch = static_cast<int32_t>((o.width + 1) / 2);
                p.alpha_pitch = p.alpha ? static_cast<int32_t>(o.width) : 0;
                Py_BEGIN_ALLOW_THREADS
                status = kivo_encoder_write_frame(enc, &p);
                Py_END_ALLOW_THREADS
            } else {
                const int32_t pitch = static_cast<int32_t>(o.width) * kivo_format_bytes_per_pixel(format);
                const void* pixels = b[0].buf;
                Py_BEGIN_ALLOW_THREADS
                status = kivo_encoder_write_rgb(enc, pixels, pitch, format);
                Py_END_ALLOW_THREADS
            }
        }
        for (int i = 0; i < held; i++)
            PyBuffer_Release(&b[i]);
        Py_DECREF(item);
        if (PyErr_Occurred() || status != KIVO_OK)
            break;
    }
    Py_XDECREF(it);
    if (PyErr_Occurred() || status != KIVO_OK) {
        kivo_encoder_abort(enc);
        return PyErr_Occurred() ? nullptr : raise_status(status, reason);
    }
    Py_BEGIN_ALLOW_THREADS
    status = kivo_encoder_finish(enc);
    Py_END_ALLOW_THREADS
    if (status != KIVO_OK)
        return raise_status(status, reason);
    Py_RETURN_NONE;
}

// --- The module ----------------------------------------------------------------

PyObject* module_status_text(PyObject*, PyObject* args)
{
    int status = 0;
    if (!PyArg_ParseTuple(args, "i", &status))
        return nullptr;
    return PyUnicode_FromString(kivo_status_text(status));
}

PyObject* module_set_raiser(PyObject*, PyObject* fn)
{
    Py_XINCREF(fn);
    Py_XSETREF(g_raise, fn);
    Py_RETURN_NONE;
}

PyMethodDef module_methods[] = {
    {"status_text", module_status_text, METH_VARARGS, "The library's text for a status."},
    {"set_raiser", module_set_raiser, METH_O, "Sets the function that raises kivo's exceptions."},
    {"encode", module_encode, METH_VARARGS, "Writes a Kivo file from frames and sound."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_kivo", "The C layer of the kivo module.", -1, module_methods, nullptr, nullptr, nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit__kivo(void)
{
    PyObject* m = PyModule_Create(&module_def);
    if (!m)
        return nullptr;
    PyObject* video_type = PyType_FromSpec(&video_spec);
    if (!video_type || PyModule_AddObject(m, "Video", video_type) < 0) {
        Py_XDECREF(video_type);
        Py_DECREF(m);
        return nullptr;
    }
    const struct {
        const char* name;
        int value;
    } constants[] = {
        {"OK", KIVO_OK}, {"END", KIVO_END}, {"ERROR_ARGUMENT", KIVO_ERROR_ARGUMENT}, {"ERROR_IO", KIVO_ERROR_IO},
        {"ERROR_FORMAT", KIVO_ERROR_FORMAT}, {"ERROR_TRUNCATED", KIVO_ERROR_TRUNCATED},
        {"ERROR_MEMORY", KIVO_ERROR_MEMORY}, {"ERROR_UNSUPPORTED", KIVO_ERROR_UNSUPPORTED},
        {"ERROR_STATE", KIVO_ERROR_STATE}, {"FORMAT_RGB24", KIVO_FORMAT_RGB24}, {"FORMAT_RGBA", KIVO_FORMAT_RGBA},
    };
    for (const auto& c : constants)
        PyModule_AddIntConstant(m, c.name, c.value);
    return m;
}
