# Writing through the kivo module (the library's encoder interface): the
# same bytes as `kivo encode` for the same settings, and round trips.
import numpy as np
import pytest

import kivo
from conftest import read_y4m, run


@pytest.fixture(scope="module")
def source(clips):
    """A Y4M of 45 frames at 30 fps and a stereo WAV, from the plain clip."""
    d = clips["dir"]
    run("decode", "-q", clips["plain"].path, "--y4m", d / "src.y4m", "--wav", d / "src.wav", "--track", 0)
    return d / "src.y4m", d / "src.wav", read_y4m(d / "src.y4m"), clips["plain"].wav(0)


@pytest.mark.parametrize("tool_args,kwargs", [
    (["--quality", "70", "--keyint", "15"], dict(quality=70, keyint=15)),
    (["--bitrate", "300k"], dict(bitrate=300000, audio=True)),
    (["--file-size", "40000"], dict(file_size=40000, audio=True)),
    (["--file-size", "3000", "--best-effort"], dict(file_size=3000, audio=True, best_effort=True)),
])
def test_the_same_bytes_as_the_tool(source, tmp_path, tool_args, kwargs):
    y4m, wav, planes, sound = source
    with_audio = kwargs.pop("audio", False)
    run("encode", "-q", y4m, "--frames", 45, *tool_args, *(["--audio", f"{wav}:0"] if with_audio else []),
        "-o", tmp_path / "tool.kiv")
    kivo.write(tmp_path / "api.kiv", planes, 30, audio=sound if with_audio else None,
               audio_rate=22050 if with_audio else None, **kwargs)
    assert (tmp_path / "api.kiv").read_bytes() == (tmp_path / "tool.kiv").read_bytes()


def test_round_trips(tmp_path):
    h, w = 48, 64
    yy, xx = np.mgrid[0:h, 0:w]
    frames = [np.stack([(xx * 4 + n * 8) % 256, yy * 5, np.full_like(xx, 100 + n)], axis=2).astype(np.uint8)
              for n in range(10)]
    tone = (np.sin(np.arange(44100 // 3) * 0.05) * 8000).astype(np.int16).reshape(-1, 1)
    kivo.write(tmp_path / "rgb.kiv", frames, 30, quality=95, audio=tone, audio_rate=44100)
    with kivo.open(tmp_path / "rgb.kiv") as v:
        assert (v.width, v.height, v.frame_count, v.fps) == (w, h, 10, 30)
        assert [(t.rate, t.channels) for t in v.tracks] == [(44100, 1)]
        for frame, want in zip(v, frames, strict=True):
            error = np.abs(frame.rgb().astype(int) - want).mean()
            assert error < 4, f"frame {frame.number}: mean error {error}"
        assert abs(len(v.audio()) - len(tone)) <= 44100 // 30

    # With alpha, from RGBA; and planes go through unchanged in size.
    rgba = [np.dstack([f, np.full((h, w), 25 * n, np.uint8)]) for n, f in enumerate(frames)]
    kivo.write(tmp_path / "alpha.kiv", rgba, 25)
    with kivo.open(tmp_path / "alpha.kiv") as v:
        assert v.has_alpha and v.fps == 25
        for frame in v:
            a = frame.planes()[3]
            assert np.abs(a.astype(int) - 25 * (frame.number - 1)).max() <= 2


def test_write_errors(tmp_path):
    good = [np.zeros((16, 16, 3), np.uint8)] * 2
    with pytest.raises(ValueError):
        kivo.write(tmp_path / "a.kiv", [], 30)
    with pytest.raises(ValueError):
        kivo.write(tmp_path / "a.kiv", good + [np.zeros((8, 8, 3), np.uint8)], 30)
    with pytest.raises(kivo.Error) as e:
        kivo.write(tmp_path / "a.kiv", good, 30, quality=50, bitrate=100000)
    assert e.value.status == kivo.ERROR_ARGUMENT
    with pytest.raises(kivo.FileError):
        kivo.write(tmp_path / "no" / "such" / "a.kiv", good, 30)
    assert not (tmp_path / "a.kiv").exists()


def test_unreachable_size_fails(source, tmp_path):
    _, _, planes, sound = source
    with pytest.raises(kivo.Error) as e:
        kivo.write(tmp_path / "small.kiv", planes, 30, file_size=3000, audio=sound, audio_rate=22050)
    assert e.value.status == kivo.ERROR_UNSUPPORTED
    assert "file size cannot be reached" in str(e.value) and " needs " in str(e.value)
    assert not (tmp_path / "small.kiv").exists()
