// kivo decode: one frame loop over the stream calls the player uses, with
// pluggable outputs. Each output lives in its own file, adds its options to
// the decode command and registers itself with KIVO_DECODE_OUTPUT; the loop
// calls every output that its options switched on.
#pragma once
#include "core/stream.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DecodeContext {
    std::string input;    // the file being decoded
    uint32_t frames = 0;  // frames the loop decodes (may exceed the file's count: it loops)
};

class DecodeOutput {
public:
    virtual ~DecodeOutput() = default;
    // Whether the command line asked for this output.
    virtual bool wanted() const = 0;
    // Open flags this output needs (OPEN_ALPHA, ...).
    virtual uint32_t open_flags() const { return 0; }
    // Called right before stream_open, to set one-shot open overrides.
    virtual void before_open() {}
    // After the open: 0 to go on, else the exit code (the output printed why).
    virtual int start(VideoStream*, const DecodeContext&) { return 0; }
    // Before each decode (pacing).
    virtual void before_frame(VideoStream*) {}
    // After each decoded frame (frame is 1-based in decode order).
    virtual int frame(VideoStream*, uint32_t /*frame*/) { return 0; }
    // After the last frame, before the close.
    virtual int finish(VideoStream*) { return 0; }
    // The decode failed: remove partial output files.
    virtual void abandon() {}
};

typedef std::function<std::unique_ptr<DecodeOutput>(CLI::App& sub)> DecodeOutputFactory;

std::vector<DecodeOutputFactory>& decode_outputs();

struct DecodeOutputRegistrar {
    explicit DecodeOutputRegistrar(DecodeOutputFactory f) { decode_outputs().push_back(std::move(f)); }
};

#define KIVO_DECODE_OUTPUT(ident, ...) static DecodeOutputRegistrar ident##_decode_output{__VA_ARGS__}

// Opens an output file, "-" meaning standard output. Null (with a message on
// standard error) on failure.
std::FILE* decode_open_output(const std::string& path);
// Closes what decode_open_output opened; 0 when a write had failed.
int decode_close_output(std::FILE* file, const std::string& path);
// Removes a partial output file (never standard output).
void decode_remove_output(const std::string& path);
// The id of the file's first audio track, read from its track table; false
// when the file has no track (or cannot be read: the open reports that).
bool decode_first_track_id(const std::string& path, uint32_t* id);
