# Clips for the Python module's tests, made by our own encoder, and the
# tool's decodes of them that the module must match.
import os
import shutil
import subprocess
import wave

import numpy as np
import pytest


def tool():
    path = os.environ.get("KIVO_TOOL") or shutil.which("kivo")
    if not path:
        pytest.skip("no kivo tool (set KIVO_TOOL)")
    return path


def run(*args):
    subprocess.run([tool(), *map(str, args)], check=True, stdout=subprocess.DEVNULL)


class Clip:
    """A clip and what `kivo decode` makes of it."""

    def __init__(self, path, width, height):
        self.path, self.width, self.height = path, width, height
        self._cache = {}

    def decoded(self, fmt):
        """Every frame through --raw in a format, as (frames, h, w, bytes per pixel)."""
        if fmt not in self._cache:
            out = self.path + "." + fmt
            run("decode", "-q", self.path, "--raw", out, "--format", fmt)
            data = np.fromfile(out, dtype=np.uint8)
            self._cache[fmt] = data.reshape(-1, self.height, self.width, 3 if fmt == "rgb24" else 4)
        return self._cache[fmt]

    def y4m_planes(self, alpha=False):
        """Every frame's planes through --y4m (or --alpha) as lists of (Y, U, V) or [A]."""
        out = self.path + (".alpha.y4m" if alpha else ".y4m")
        run("decode", "-q", self.path, *(["--alpha", out] if alpha else ["--y4m", out]))
        return read_y4m(out)

    def wav(self, track=0):
        out = self.path + f".{track}.wav"
        run("decode", "-q", self.path, "--wav", out, "--track", track)
        with wave.open(out) as w:
            assert w.getsampwidth() == 2
            data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
            return data.reshape(-1, w.getnchannels())


def read_y4m(path):
    with open(path, "rb") as f:
        header = f.readline().split()
        w = int(next(t[1:] for t in header if t.startswith(b"W")))
        h = int(next(t[1:] for t in header if t.startswith(b"H")))
        mono = any(t.startswith(b"Cmono") for t in header)
        cw, ch = (w + 1) // 2, (h + 1) // 2
        frames = []
        while f.readline().startswith(b"FRAME"):
            y = np.frombuffer(f.read(w * h), np.uint8).reshape(h, w)
            if mono:
                frames.append((y,))
                continue
            u = np.frombuffer(f.read(cw * ch), np.uint8).reshape(ch, cw)
            v = np.frombuffer(f.read(cw * ch), np.uint8).reshape(ch, cw)
            frames.append((y, u, v))
        return frames


@pytest.fixture(scope="session")
def clips(tmp_path_factory):
    d = tmp_path_factory.mktemp("clips")
    made = {}
    # Two tracks (stereo and mono at another rate) and short key-frame runs,
    # so seeks decode from key frames that are not the first.
    plain = str(d / "plain.kiv")
    run("encode", "-q", "--synthetic", "zoneplate", "--size", "160x96", "--frames", 45, "--keyint", 15,
        "--tone", "440", "--tone", "300,11025,1", "-o", plain)
    made["plain"] = Clip(plain, 160, 96)
    # An odd size and an alpha plane: chroma planes round their size up.
    odd = str(d / "odd.kiv")
    run("encode", "-q", "--synthetic", "bars", "--size", "90x50", "--frames", 12, "-o", odd)
    run("decode", "-q", odd, "--y4m", str(d / "alpha-src.y4m"))
    alpha = str(d / "alpha.kiv")
    run("encode", "-q", "--synthetic", "zoneplate", "--size", "90x50", "--frames", 12,
        "--alpha", str(d / "alpha-src.y4m"), "-o", alpha)
    made["alpha"] = Clip(alpha, 90, 50)
    made["dir"] = d
    return made
