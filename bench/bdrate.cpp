// Helper of bench/bdrate (its own main, no benchmark loop): writes a built-in
// source as Y4M, and measures a decoded Y4M against its source.
//
//   kivo_bench_bdrate source NAME WxH FRAMES OUT.y4m
//   kivo_bench_bdrate compare SOURCE.y4m DECODED.y4m
//
// compare prints "frames N psnr_y P ssim S": the mean over frames of the luma
// PSNR (capped at 100 dB) and of the luma SSIM (Gaussian window of 11 taps,
// sigma 1.5, over every pixel whose window lies inside the picture).
#include "encoder/synthetic.h"
#include "encoder/y4m.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int write_source(const char* name, const char* size, const char* count, const char* path)
{
    const int source = synth_find(name);
    unsigned w = 0, h = 0;
    if (source < 0 || std::sscanf(size, "%ux%u", &w, &h) != 2 || w == 0 || h == 0) {
        std::fprintf(stderr, "bdrate: unknown source or size\n");
        return 1;
    }
    std::FILE* out = std::fopen(path, "wb");
    if (!out || !y4m_write_header(out, w, h, 30, 1))
        return 1;
    const uint32_t frames = static_cast<uint32_t>(std::strtoul(count, nullptr, 10));
    Y4mFrame f;
    for (uint32_t i = 0; i < frames; i++) {
        synth_frame(source, w, h, i, &f);
        y4m_write_frame(out, w, h, f.y.data(), w, f.cb.data(), f.cr.data(), (w + 1) / 2);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

// 11-tap Gaussian (sigma 1.5), normalised.
struct Window {
    double g[11];
    Window()
    {
        double sum = 0;
        for (int i = 0; i < 11; i++)
            sum += g[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
        for (double& v : g)
            v /= sum;
    }
};

double ssim_plane(const uint8_t* a, const uint8_t* b, int w, int h)
{
    static const Window win;
    if (w < 11 || h < 11)
        return 1;
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    const int ow = w - 10, oh = h - 10;
    // Horizontal pass of the five moments, then vertical.
    std::vector<double> hm[5];
    for (auto& v : hm)
        v.assign(static_cast<size_t>(ow) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < ow; x++) {
            double s[5] = {};
            for (int k = 0; k < 11; k++) {
                const double p = a[y * w + x + k], q = b[y * w + x + k], g = win.g[k];
                s[0] += g * p;
                s[1] += g * q;
                s[2] += g * p * p;
                s[3] += g * q * q;
                s[4] += g * p * q;
            }
            for (int m = 0; m < 5; m++)
                hm[m][static_cast<size_t>(y) * ow + x] = s[m];
        }
    double total = 0;
    for (int y = 0; y < oh; y++)
        for (int x = 0; x < ow; x++) {
            double s[5] = {};
            for (int k = 0; k < 11; k++)
                for (int m = 0; m < 5; m++)
                    s[m] += win.g[k] * hm[m][static_cast<size_t>(y + k) * ow + x];
            const double va = s[2] - s[0] * s[0], vb = s[3] - s[1] * s[1], cov = s[4] - s[0] * s[1];
            total += ((2 * s[0] * s[1] + c1) * (2 * cov + c2)) /
                     ((s[0] * s[0] + s[1] * s[1] + c1) * (va + vb + c2));
        }
    return total / (static_cast<double>(ow) * oh);
}

int compare(const char* ref_path, const char* test_path)
{
    std::FILE* fa = std::fopen(ref_path, "rb");
    std::FILE* fb = std::fopen(test_path, "rb");
    Y4mReader ra, rb;
    if (!fa || !fb || !y4m_read_header(&ra, fa) || !y4m_read_header(&rb, fb) || ra.width > rb.width ||
        ra.height > rb.height) {
        std::fprintf(stderr, "bdrate: cannot compare %s and %s\n", ref_path, test_path);
        return 1;
    }
    Y4mFrame a, b;
    double psnr = 0, ssim = 0;
    unsigned n = 0;
    const uint32_t w = ra.width, h = ra.height;
    uint32_t off_x = 0, off_y = 0; // where the picture lies in a larger decoded frame
    while (y4m_read_frame(&ra, &a) == 1 && y4m_read_frame(&rb, &b) == 1) {
        if (n == 0 && (rb.width > w || rb.height > h)) {
            // Decoders of coded sizes in steps of 16 may give the whole coded
            // frame: the picture is where it matches the source best.
            uint64_t best = UINT64_MAX;
            for (uint32_t oy = 0; oy <= rb.height - h; oy++)
                for (uint32_t ox = 0; ox <= rb.width - w; ox++) {
                    uint64_t s = 0;
                    for (uint32_t y = 0; y < h; y += 4)
                        for (uint32_t x = 0; x < w; x += 4) {
                            const int d = a.y[y * w + x] - b.y[(y + oy) * rb.width + x + ox];
                            s += static_cast<uint64_t>(d * d);
                        }
                    if (s < best) {
                        best = s;
                        off_x = ox;
                        off_y = oy;
                    }
                }
        }
        if (rb.width != w || rb.height != h) {
            std::vector<uint8_t> crop(static_cast<size_t>(w) * h);
            for (uint32_t y = 0; y < h; y++)
                std::memcpy(&crop[static_cast<size_t>(y) * w], &b.y[(y + off_y) * rb.width + off_x], w);
            b.y.swap(crop);
        }
        uint64_t sse = 0;
        for (size_t i = 0; i < a.y.size(); i++) {
            const int d = a.y[i] - b.y[i];
            sse += static_cast<uint64_t>(d * d);
        }
        const double mse = static_cast<double>(sse) / static_cast<double>(a.y.size());
        psnr += mse > 0 ? std::min(100.0, 10 * std::log10(255.0 * 255.0 / mse)) : 100.0;
        ssim += ssim_plane(a.y.data(), b.y.data(), static_cast<int>(ra.width), static_cast<int>(ra.height));
        n++;
    }
    std::fclose(fa);
    std::fclose(fb);
    if (!n)
        return 1;
    std::printf("frames %u psnr_y %.4f ssim %.6f\n", n, psnr / n, ssim / n);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "source") == 0)
        return write_source(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s source NAME WxH FRAMES OUT.y4m | compare SOURCE.y4m DECODED.y4m\n", argv[0]);
    return 2;
}
