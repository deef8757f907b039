/*
 * Turns the --audio and --tone arguments into encoder tracks. load() reads each WAV file whole and
 * parses each tone spec, giving every track an id, a rate, a channel count, a coding kind and a
 * quality. WAV tracks come first in command-line order, then tones, and ids are unique across
 * both. A failure returns its message at once, and the tracks loaded before it stay in place.
 */
#include "encode_audio.h"
#include "options.h"

#include "encoder/audio_wav.h"

#include <cstdio>
#include <set>

void EncodeAudio::add_options(CLI::App& sub)
{
    sub.add_option("--audio", audio, "WAV file (8/16-bit, mono/stereo) as an audio track, IN.wav[:ID]; repeatable");
    sub.add_option("--tone", tones,
                   "a test tone track HZ[,RATE[,CHANNELS]] (default 22050 Hz stereo; the right channel is the "
                   "same tone at 1.5 times HZ, so the channels can be told apart); repeatable");
    sub.add_option("--audio-kind", kind, "audio coding: dct or rdft")
        ->capture_default_str()
        ->check(CLI::IsMember({"dct", "rdft"}));
    add_number_option(sub, "--audio-quality", 0, 100, &quality, "0 (smallest) to 100 (best)")->capture_default_str();
}

std::string EncodeAudio::load()
{
    // Any kind but "rdft" codes as DCT; the option's check admits only the two names.
    const AudioKind k = kind == "rdft" ? AudioKind::Rdft : AudioKind::Dct;
    std::set<uint32_t> ids;
    // Returns the smallest id not yet taken: with {0, 1, 3} taken it gives 2.
    auto next_id = [&ids] {
        uint32_t id = 0;
        while (ids.count(id))
            id++;
        return id;
    };
    for (const std::string& arg : audio) {
        // A trailing ":digits" is the id; anything else belongs to the path.
        std::string path = arg;
        long long id = -1;
        const size_t colon = arg.rfind(':');
        // Takes an id only when one to nine digits follow the last colon: "a.wav:12" gives path
        // a.wav and id 12, while "a.wav:" or "dir:x/a.wav" stay whole paths.
        if (colon != std::string::npos && colon + 1 < arg.size() &&
            arg.find_first_not_of("0123456789", colon + 1) == std::string::npos && arg.size() - colon <= 10) {
            path = arg.substr(0, colon);
            id = std::stoll(arg.substr(colon + 1));
            if (id > 0xFFFFFFFFll)
                return "track id in '" + arg + "' is too large";
        }
        Track t;
        WavAudio wav;
        std::string error;
        if (!wav_read_file(path, &wav, &error))
            return error;
        t.id = id >= 0 ? static_cast<uint32_t>(id) : next_id();
        // Ids are checked in argument order, so "a.wav b.wav:0" fails here, because a.wav already
        // took id 0 automatically.
        if (!ids.insert(t.id).second)
            return "two audio tracks have the id " + std::to_string(t.id);
        t.settings.rate = wav.rate;
        t.settings.channels = wav.channels;
        t.settings.kind = k;
        t.settings.quality = quality;
        paths.push_back(path);
        t.samples = std::move(wav.samples);
        tracks.push_back(std::move(t));
    }
    for (const std::string& arg : tones) {
        double hz = 0;
        unsigned rate = 22050, channels = 2;
        char tail = 0;
        // The %c catches trailing text, which makes n 4 and gets the spec refused; "440,44100"
        // gives n 2 and keeps two channels.
        const int n = std::sscanf(arg.c_str(), "%lf,%u,%u%c", &hz, &rate, &channels, &tail);
        if (n < 1 || n > 3 || !(hz > 0) || rate == 0 || rate > 65535 || (channels != 1 && channels != 2))
            return "tone must look like 440 or 440,44100,2 (rate 1-65535, 1 or 2 channels)";
        // The right channel sounds at 1.5 times the frequency.
        const double highest = channels == 2 ? hz * 1.5 : hz;
        // Stereo 440 Hz at 22050 tops out at 660 Hz and passes; stereo 10000 Hz needs 15000 Hz,
        // above 11025, and is refused.
        if (highest >= rate / 2.0)
            return "tone " + arg + ": " + std::to_string(static_cast<long long>(highest)) +
                   " Hz is not below half the sample rate (" + std::to_string(rate / 2) +
                   " Hz), so it cannot be sampled";
        Track t;
        t.id = next_id();
        ids.insert(t.id);
        t.settings.rate = rate;
        t.settings.channels = channels;
        t.settings.kind = k;
        t.settings.quality = quality;
        t.tone_hz = hz;
        tracks.push_back(std::move(t));
    }
    return "";
}
