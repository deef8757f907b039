# Reading through the kivo module: every source kind gives the tool's
# decode, seeks land exactly, and bad input raises the right errors.
import io
import threading
from fractions import Fraction

import numpy as np
import pytest

import kivo


def sources(path):
    """The same clip as a path, as bytes, as a memoryview and as a file object."""
    data = open(path, "rb").read()
    return {"path": path, "bytes": data, "memoryview": memoryview(bytearray(data)), "file": io.BytesIO(data)}


@pytest.mark.parametrize("kind", ["path", "bytes", "memoryview", "file"])
def test_frames_and_sound_equal_the_tools_decode(clips, kind):
    clip = clips["plain"]
    rgb, rgba = clip.decoded("rgb24"), clip.decoded("rgba")
    planes = clip.y4m_planes()
    with kivo.open(sources(clip.path)[kind]) as v:
        assert (v.width, v.height, v.frame_count) == (160, 96, 45)
        assert v.fps == Fraction(30) and v.duration == pytest.approx(1.5)
        assert v.key_frames == 3 and not v.has_alpha
        assert [(t.rate, t.channels) for t in v.tracks] == [(22050, 2), (11025, 1)]
        numbers, sound = [], []
        for frame in v:
            i = frame.number - 1
            numbers.append(frame.number)
            np.testing.assert_array_equal(frame.rgb(), rgb[i], err_msg=f"frame {frame.number}")
            np.testing.assert_array_equal(frame.rgba(), rgba[i], err_msg=f"frame {frame.number}")
            for got, want in zip(frame.planes(), planes[i], strict=True):
                np.testing.assert_array_equal(got, want, err_msg=f"frame {frame.number}")
            sound.append(v.read_audio(0))
        assert numbers == list(range(1, 46))
        assert v.read_frame() is None
        np.testing.assert_array_equal(np.concatenate(sound + [v.read_audio(0)]), clip.wav(0))
        for track in (0, 1):
            whole = v.audio(track)
            assert whole.dtype == np.int16 and whole.shape[1] == v.tracks[track].channels
            np.testing.assert_array_equal(whole, clip.wav(track))


def test_alpha_and_odd_sizes(clips):
    clip = clips["alpha"]
    planes, alpha = clip.y4m_planes(), clip.y4m_planes(alpha=True)
    rgba = clip.decoded("rgba")
    with kivo.open(clip.path) as v:
        assert v.has_alpha and v.tracks == []
        for frame in v:
            i = frame.number - 1
            y, u, vv, a = frame.planes()
            assert y.shape == (50, 90) and u.shape == vv.shape == (25, 45)
            for got, want in zip((y, u, vv, a), planes[i] + alpha[i], strict=True):
                np.testing.assert_array_equal(got, want)
            np.testing.assert_array_equal(frame.rgba(), rgba[i])


@pytest.mark.parametrize("frame,time,want", [
    (1, None, 1), (16, None, 16), (30, None, 30), (44, None, 44), (45, None, 45), (999, None, 45),
    (None, 0, 1), (None, 0.5, 16), (None, Fraction(29, 30), 30), (None, 1.4999, 45), (None, 60, 45),
])
def test_seeks_are_exact(clips, frame, time, want):
    clip = clips["plain"]
    rgb = clip.decoded("rgb24")
    with kivo.open(clip.path) as v:
        v.read_frame()  # a seek back as well as forward for most cases
        v.seek(frame=40)
        got = v.seek(frame=frame, time=time)
        assert got.number == want
        np.testing.assert_array_equal(got.rgb(), rgb[want - 1])
        after = v.read_frame()
        if want == 45:
            assert after is None
        else:
            assert after.number == want + 1
            np.testing.assert_array_equal(after.rgb(), rgb[want])


def test_sound_continues_from_the_seeked_frames_time(clips):
    clip = clips["plain"]
    wav = clip.wav(0)
    with kivo.open(clip.path) as v:
        v.seek(frame=31)
        start = 30 * 22050 // 30
        got = np.concatenate([v.read_audio(0)] + [v.read_audio(0) for _ in v])
        np.testing.assert_array_equal(got, wav[start:])


def test_threads_decode_in_parallel(clips):
    clip = clips["plain"]
    rgb = clip.decoded("rgb24")
    results = {}

    def decode(name):
        with kivo.open(clip.path) as v:
            results[name] = np.stack([f.rgb() for f in v])

    threads = [threading.Thread(target=decode, args=(n,)) for n in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for n in range(4):
        np.testing.assert_array_equal(results[n], rgb)


def test_errors(clips, tmp_path):
    clip = clips["plain"]
    data = open(clip.path, "rb").read()

    with pytest.raises(kivo.FileError) as e:
        kivo.open(str(tmp_path / "missing.kiv"))
    assert isinstance(e.value, OSError) and isinstance(e.value, kivo.Error)
    assert e.value.status == kivo.ERROR_IO and str(e.value)

    for bad in (b"", b"KIVx" + data[4:], bytes(200), data[:20]):
        with pytest.raises(kivo.FormatError) as e:
            kivo.open(bad)
        assert e.value.status == kivo.ERROR_FORMAT and str(e.value)

    with pytest.raises(TypeError):
        kivo.open(12)

    # A file cut short delivers its complete frames, then says so.
    with kivo.open(data[: len(data) * 2 // 3]) as v:
        decoded = 0
        with pytest.raises(kivo.TruncatedError) as e:
            for frame in v:
                np.testing.assert_array_equal(frame.rgb(), clip.decoded("rgb24")[frame.number - 1])
                decoded += 1
        assert 10 < decoded < 45 and e.value.status == kivo.ERROR_TRUNCATED

    # A file object's own error comes through as it was raised.
    class Failing(io.BytesIO):
        def read(self, size=-1):
            if self.tell() > 4000:
                raise OSError(5, "the disk went away")
            return super().read(size)

    with kivo.open(Failing(data)) as v:
        with pytest.raises(OSError, match="the disk went away"):
            for _ in v:
                pass
    with pytest.raises(TypeError, match="binary"):
        kivo.open(io.StringIO("text"))

    # Frames are views of the decoder: a frame read past, or a closed video, refuses.
    v = kivo.open(clip.path)
    first = v.read_frame()
    v.read_frame()
    with pytest.raises(kivo.Error) as e:
        first.rgb()
    assert e.value.status == kivo.ERROR_STATE
    with pytest.raises(kivo.Error):
        v.read_audio(5)
    with pytest.raises(TypeError):
        v.seek()
    v.close()
    v.close()
    with pytest.raises(ValueError):
        v.read_frame()
