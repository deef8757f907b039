"""Kivo videos from Python: frames and sound as numpy arrays, seeking.

    import kivo
    with kivo.open("clip.kiv") as video:
        for frame in video:
            pixels = frame.rgb()          # numpy uint8, (height, width, 3)
        sound = video.audio()             # numpy int16, (samples, channels)

Everything runs on the codec library (libkivo); decoding releases the GIL,
so several threads decode several videos in parallel.
"""

import fractions as _fractions
import os as _os

import numpy as _np

from . import _kivo

__all__ = ["open", "write", "Video", "Frame", "Track", "Error", "FormatError", "TruncatedError", "FileError"]

#: The status of each error (negative values of the C interface).
OK, END = _kivo.OK, _kivo.END
ERROR_ARGUMENT = _kivo.ERROR_ARGUMENT
ERROR_IO = _kivo.ERROR_IO
ERROR_FORMAT = _kivo.ERROR_FORMAT
ERROR_TRUNCATED = _kivo.ERROR_TRUNCATED
ERROR_MEMORY = _kivo.ERROR_MEMORY
ERROR_UNSUPPORTED = _kivo.ERROR_UNSUPPORTED
ERROR_STATE = _kivo.ERROR_STATE


class Error(Exception):
    """A failure the library reported: ``status`` is its status (a negative
    ``kivo.ERROR_*`` value), ``str(error)`` its text."""

    def __init__(self, status, text):
        super().__init__(text)
        self.status = status
        self.text = text


class FormatError(Error):
    """Not a Kivo file, or its tables are damaged."""


class TruncatedError(Error):
    """The file ends early: the frames before the cut were delivered."""


class FileError(Error, OSError):
    """The file cannot be opened, read or written (also an ``OSError``)."""

    def __init__(self, status, text):
        OSError.__init__(self, text)
        self.status = status
        self.text = text


_classes = {ERROR_FORMAT: FormatError, ERROR_TRUNCATED: TruncatedError, ERROR_IO: FileError,
            ERROR_MEMORY: None}


def _raise(status, text):
    if status == ERROR_MEMORY:
        raise MemoryError(text)
    raise _classes.get(status, Error)(status, text)


_kivo.set_raiser(_raise)


class Track:
    """An audio track: ``id`` (the file's id for it), ``rate`` (samples a
    second), ``channels`` (1 or 2) and ``bits`` (the file's sample size;
    samples always come as int16)."""

    __slots__ = ("id", "rate", "channels", "bits")

    def __init__(self, id, rate, channels, bits):
        self.id, self.rate, self.channels, self.bits = id, rate, channels, bits

    def __repr__(self):
        return f"Track(id={self.id}, rate={self.rate}, channels={self.channels})"


class Frame:
    """A decoded frame of a :class:`Video`.

    ``number`` is its 1-based number. The pixels are read from the video's
    decoder, so take them (``rgb()``, ``rgba()``, ``planes()``) before the
    video decodes another frame; the arrays returned are copies that stay
    valid for good. Asking a frame the video has moved past raises
    :class:`Error` with status ``ERROR_STATE``."""

    __slots__ = ("number", "_video", "_serial")

    def __init__(self, video, number):
        self._video = video
        self.number = number
        self._serial = video._serial

    def __repr__(self):
        return f"<kivo.Frame {self.number}>"

    def _current(self):
        v = self._video
        if v._handle is None:
            raise ValueError("the video is closed")
        if v._serial != self._serial:
            raise Error(ERROR_STATE, f"frame {self.number} is no longer the video's decoded frame: take its "
                                     "pixels before reading on")
        return v._handle

    def rgb(self):
        """The picture as a numpy ``uint8`` array of shape (height, width, 3)."""
        v = self._video
        data = self._current().copy(_kivo.FORMAT_RGB24)
        return _np.frombuffer(data, dtype=_np.uint8).reshape(v.height, v.width, 3)

    def rgba(self):
        """The picture as (height, width, 4) ``uint8``; alpha is 255 without an alpha plane."""
        v = self._video
        data = self._current().copy(_kivo.FORMAT_RGBA)
        return _np.frombuffer(data, dtype=_np.uint8).reshape(v.height, v.width, 4)

    def planes(self):
        """The coded planes as numpy ``uint8`` arrays at their own sizes: (Y, U, V),
        or (Y, U, V, A) when the video has alpha. U and V are half the size,
        rounded up."""
        w, h, y, u, v, a = self._current().planes()
        cw, ch = (w + 1) // 2, (h + 1) // 2
        out = [_np.frombuffer(y, dtype=_np.uint8).reshape(h, w),
               _np.frombuffer(u, dtype=_np.uint8).reshape(ch, cw),
               _np.frombuffer(v, dtype=_np.uint8).reshape(ch, cw)]
        if a is not None:
            out.append(_np.frombuffer(a, dtype=_np.uint8).reshape(h, w))
        return tuple(out)


def _samples(result):
    channels, data = result
    return _np.frombuffer(data, dtype=_np.int16).reshape(-1, channels)


class Video:
    """An open Kivo video (see :func:`open`). Use it as a context manager or
    call :meth:`close`. One thread at a time should use a video; any number
    of videos may decode on different threads at once."""

    def __init__(self, source, *, _tracks=None, _alpha=True):
        self._source = source
        self._handle = _kivo.Video(source, _tracks, _alpha)
        self._serial = 0
        info = self._handle.info()
        #: Picture width and height in pixels.
        self.width = info["width"]
        self.height = info["height"]
        #: Frames in the video.
        self.frame_count = info["frame_count"]
        #: Frames a second, exact.
        self.fps = _fractions.Fraction(info["rate_num"], info["rate_den"])
        #: Seconds.
        self.duration = info["duration"]
        #: Frames that decode on their own (the seek points).
        self.key_frames = info["key_frames"]
        #: True when the frames carry an alpha plane.
        self.has_alpha = info["has_alpha"]
        #: The audio tracks, in file order; ``audio(i)`` reads ``tracks[i]``.
        self.tracks = [Track(t["id"], t["rate"], t["channels"], t["bits"]) for t in info["tracks"]]

    def __repr__(self):
        state = "closed" if self._handle is None else f"{self.width}x{self.height}, {self.frame_count} frames"
        return f"<kivo.Video {state}>"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Frees the decoder; later calls raise ``ValueError``."""
        if self._handle is not None:
            self._handle.close()
            self._handle = None

    def _open(self):
        if self._handle is None:
            raise ValueError("the video is closed")
        return self._handle

    def _frame(self):
        self._serial += 1
        return Frame(self, self._handle.frame_number())

    def read_frame(self):
        """Decodes the next frame and returns it, or ``None`` after the last.
        Raises :class:`TruncatedError` when the file ends before it."""
        if not self._open().next_frame():
            return None
        return self._frame()

    def __iter__(self):
        while True:
            frame = self.read_frame()
            if frame is None:
                return
            yield frame

    def seek(self, frame=None, time=None):
        """Decodes and returns the frame with the 1-based number ``frame``, or
        the frame on show at ``time`` seconds; exactly as decoding from the
        first frame gives it. Numbers and times past the end give the last
        frame. The sound of every track continues from that frame's time,
        and iteration continues after it."""
        if (frame is None) == (time is None):
            raise TypeError("seek takes a frame number or a time")
        if time is not None:
            if time < 0:
                raise ValueError("time must not be negative")
            # Frame n is on show from (n - 1) / fps on.
            frame = int(_fractions.Fraction(time) * self.fps) + 1
        if frame < 1:
            raise ValueError("frames are numbered from 1")
        self._open().seek(min(frame, 0xFFFFFFFF))
        return self._frame()

    def read_audio(self, track=0, max_frames=None):
        """The sound of track ``track`` (an index into ``tracks``) waiting since
        the last read, as ``int16`` (samples, channels). Decoding a frame
        decodes the sound its packet carries (about 0.75 s ahead of the
        picture); each track buffers a fixed amount, so read after every
        frame to lose none."""
        return _samples(self._open().read_audio(track, -1 if max_frames is None else max_frames))

    def audio(self, track=0):
        """The whole sound of track ``track`` as ``int16`` (samples, channels),
        decoded by a second decoder so this video's position stays put."""
        self._open()
        if not 0 <= track < len(self.tracks):
            raise Error(ERROR_ARGUMENT, "no such audio track")
        source = self._source
        if hasattr(source, "read") and not isinstance(source, (bytes, bytearray, memoryview)):
            where = source.tell()
        else:
            where = None
        sibling = _kivo.Video(source, [self.tracks[track].id], False)
        try:
            return _samples(sibling.read_audio(0, -1, True))
        finally:
            sibling.close()
            if where is not None:
                source.seek(where)


def open(source):
    """Opens a Kivo video.

    ``source`` is a path (``str`` or path-like), the file's bytes (any
    bytes-like object, not copied: keep it unchanged while the video is
    open) or a binary file object with ``read`` and ``seek``. Raises
    :class:`FileError` (an ``OSError``) when the file cannot be read,
    :class:`FormatError` when it is no Kivo file."""
    if isinstance(source, _os.PathLike):
        source = _os.fspath(source)
    return Video(source)


def _frame_items(frames, width, height, alpha):
    """Each picture as the C layer takes it: (format, packed pixels) or (0, Y, U, V[, A])."""
    cw, ch = (width + 1) // 2, (height + 1) // 2
    for n, frame in enumerate(frames, 1):
        if isinstance(frame, tuple):
            planes = [_np.ascontiguousarray(p, dtype=_np.uint8) for p in frame]
            shapes = [(height, width), (ch, cw), (ch, cw), (height, width)][:len(planes)]
            if [p.shape for p in planes] != shapes or len(planes) != (4 if alpha else 3):
                raise ValueError(f"frame {n}: planes must be Y, U, V{', A' if alpha else ''} of shapes {shapes}")
            yield (0, *planes)
            continue
        a = _np.ascontiguousarray(frame, dtype=_np.uint8)
        if a.shape != (height, width, 4 if alpha else 3) and not (not alpha and a.shape == (height, width, 4)):
            raise ValueError(f"frame {n}: expected shape {(height, width, 4 if alpha else 3)}, got {a.shape}")
        yield (_kivo.FORMAT_RGBA if a.shape[2] == 4 else _kivo.FORMAT_RGB24, a)


def write(path, frames, fps, *, quality=None, bitrate=None, file_size=None, audio=None, audio_rate=None,
          keyint=None, best_effort=False):
    """Writes a Kivo file.

    ``frames`` is an iterable of pictures, all of one size: ``uint8`` arrays
    of shape (h, w, 3) (RGB) or (h, w, 4) (RGBA: the file then carries the
    alpha plane), or (Y, U, V) tuples of planes (U and V half the size,
    rounded up; (Y, U, V, A) with alpha). RGB is converted to the file's
    YUV as the inverse of the decoder's conversion. ``fps`` is a number or a
    ``fractions.Fraction``. Give at most one of ``quality`` (1-100),
    ``bitrate`` (bits a second of the whole file) and ``file_size`` (bytes,
    two passes); none means quality 40. A ``bitrate`` or ``file_size`` that
    even the coarsest coding cannot reach raises ``kivo.Error`` (status
    ``ERROR_UNSUPPORTED``, the text naming the smallest reachable) and
    writes nothing, unless ``best_effort`` is true: the file is then written
    all the same. ``audio`` is an ``int16`` array (samples, channels) with
    ``audio_rate`` samples a second. ``keyint`` is the longest distance
    between key frames (default two seconds).
    The file appears only when everything is written. The GIL is released
    while the frames are coded."""
    rate = _fractions.Fraction(fps).limit_denominator(1001000)
    if rate <= 0:
        raise ValueError("fps must be positive")
    iterator = iter(frames)
    try:
        first = next(iterator)
    except StopIteration:
        raise ValueError("no frames to write") from None
    if isinstance(first, tuple):
        height, width = _np.shape(first[0])
        alpha = len(first) == 4
    else:
        height, width = _np.shape(first)[:2]
        alpha = _np.shape(first)[2] == 4
    samples = None
    channels = 0
    if audio is not None:
        samples = _np.ascontiguousarray(audio, dtype=_np.int16)
        if samples.ndim == 1:
            samples = samples.reshape(-1, 1)
        channels = samples.shape[1]
        if audio_rate is None:
            raise ValueError("audio needs audio_rate")

    def chained():
        yield first
        yield from iterator

    options = (width, height, rate.numerator, rate.denominator, quality or 0, int(bitrate or 0),
               int(file_size or 0), keyint or 0, alpha, bool(best_effort))
    _kivo.encode(_os.fspath(path), options, _frame_items(chained(), width, height, alpha), samples,
                 int(audio_rate or 0), channels)
