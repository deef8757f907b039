// Command-line options whose errors say what was wrong and what is allowed
// ("--quality must be a number from 1 to 100"), and options that take names
// as well as codes.
#pragma once
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

// A whole number from lo to hi.
CLI::Option* add_number_option(CLI::App& app, const std::string& name, int64_t lo, int64_t hi, int* value,
                               const std::string& help);
CLI::Option* add_number_option(CLI::App& app, const std::string& name, int64_t lo, int64_t hi, uint32_t* value,
                               const std::string& help);
// A count of frames: at least 1.
CLI::Option* add_count_option(CLI::App& app, const std::string& name, uint32_t* value, const std::string& help);

// A value given by name or by its code.
struct NamedCode {
    const char* name;
    int code;
    const char* meaning;
};
CLI::Option* add_named_option(CLI::App& app, const std::string& name, const std::vector<NamedCode>& names,
                              int* value, const std::string& help);

// The display surface formats (--format) and scaling modes (--mode, --scale-mode).
const std::vector<NamedCode>& surface_format_names();
const std::vector<NamedCode>& scale_mode_names();

// The name of a code in a table ("" when it has none).
std::string code_name(const std::vector<NamedCode>& names, int code);

// The nearest of the known names to a mistyped one, or "" when none is close.
std::string nearest_name(const std::string& typed, const std::vector<std::string>& known);

// A parse error as one clear line (without the program name).
std::string parse_error_text(const CLI::ParseError& e);
