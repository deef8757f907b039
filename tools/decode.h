// kivo decode: one frame loop over the stream calls the player uses, with
// pluggable outputs. Each output lives in its own file, adds its options to
// the decode command and registers itself with KIVO_DECODE_OUTPUT; the loop
// calls every output that its options switched on.
#pragma once
#include "core/stream.h"
#include "output.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct KivoSource;

struct DecodeContext {
    std::string input;    // the file being decoded ("-": standard input)
    uint32_t frames = 0;  // frames the loop decodes (may exceed the file's count: it loops)
    bool frames_given = false; // --frames was given (else: the whole file)
    std::string start;    // --start TIME: seconds ("12.5") or minutes and seconds ("1:05"); "" = frame 1
    bool quiet = false;   // -q: nothing but errors
    bool force = false;   // --force: decode a header that looks implausible
    bool ignore_damage = false; // --ignore-damage: damaged frames do not change the exit code
    std::FILE* report = stdout; // statistics and summaries: standard error when data goes to standard output
    const KivoSource* source = nullptr;
};

class DecodeOutput {
public:
    virtual ~DecodeOutput() = default;
    // Whether the command line asked for this output.
    virtual bool wanted() const = 0;
    // Open flags this output needs (OPEN_ALPHA, ...).
    virtual uint32_t open_flags() const { return 0; }
    // The files this output writes, for the same-file and standard-output
    // checks made before anything is written.
    virtual void output_paths(std::vector<NamedPath>*) const {}
    // Before the open, with the file's tables read: 0 to go on, else the exit
    // code (the output printed why). Nothing has been written yet.
    virtual int check(const DecodeContext&) { return 0; }
    // Called right before stream_open, to set one-shot open overrides.
    virtual void before_open() {}
    // After the open: 0 to go on, else the exit code (the output printed why).
    // Outputs open their files (output.h) here or at their first frame.
    virtual int start(VideoStream*, const DecodeContext&) { return 0; }
    // Before each decode (pacing).
    virtual void before_frame(VideoStream*) {}
    // After each decoded frame (frame is 1-based in decode order).
    virtual int frame(VideoStream*, uint32_t /*frame*/) { return 0; }
    // After the last frame, before the close.
    virtual int finish(VideoStream*) { return 0; }
    // The decode failed; the files it started are removed by outputs_discard.
    virtual void abandon() {}
};

typedef std::function<std::unique_ptr<DecodeOutput>(CLI::App& sub)> DecodeOutputFactory;

std::vector<DecodeOutputFactory>& decode_outputs();

struct DecodeOutputRegistrar {
    explicit DecodeOutputRegistrar(DecodeOutputFactory f) { decode_outputs().push_back(std::move(f)); }
};

#define KIVO_DECODE_OUTPUT(ident, ...) static DecodeOutputRegistrar ident##_decode_output{__VA_ARGS__}
