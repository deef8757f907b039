/*
 * Keeps a table of every open output and the temporaries behind them, so outputs_commit can rename
 * all of them into place together and outputs_discard can remove them. output_open and
 * output_dir_open create a temporary and record it with watch. watch publishes the temporary's
 * name in a fixed array of atomic slots, which stop_cleanup reads from the stop handler; commit
 * and discard clear that slot again. Pictures of a folder are opened with output_dir_file and
 * closed with output_dir_file_close, which drops each picture's entry. The folder's own entry
 * keeps the highest picture number, which says how many pictures to move or remove.
 */
#include "output.h"

#include "platform/file.h"
#include "platform/stop.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// What the stop cleanup may see: the temporary's name (stable while set), and
// for a folder the count of pictures started in it.
struct StopSlot {
    // Null marks a free slot, and stop_cleanup skips it.
    std::atomic<const char*> temp{nullptr};
    std::atomic<bool> folder{false};
    // The highest picture number started, so the cleanup removes pictures from this number down to
    // 1.
    std::atomic<uint32_t> pictures{0};
};
// At most 32 temporaries are watched at a time. When every slot is taken, watch leaves the output
// with slot -1, and a stop does not remove its temporary.
constexpr int kSlots = 32;
StopSlot g_slots[kSlots];

// Entries are held by unique_ptr, so an Output and its temp string, whose c_str() a slot points
// to, stay at one address while g_outputs grows.
struct Output {
    std::string path;     // the final name
    std::string temp;     // the temporary's name ("" for standard output)
    std::FILE* file = nullptr;
    bool folder = false;
    // Set only by output_dir_open when the named folder already exists.
    bool into_existing = false; // the folder existed: pictures move into it one by one
    // For a folder, the highest picture number opened so far.
    uint32_t pictures = 0;
    bool reported = false; // a write error was printed
    // Index into g_slots, or -1 when the output is not watched.
    int slot = -1;
};
std::vector<std::unique_ptr<Output>> g_outputs;

// "DIR/frame-NNNNNN.png" without any library call, so the stop cleanup can
// build it too. out holds at least dir_len + 18 bytes.
void picture_name(const char* dir, uint32_t n, char* out)
{
    // Copies the folder name, then "/frame-", then n padded with zeros to six digits, then ".png".
    // Example: dir "out" and n 42 give "out/frame-000042.png". An n above 999999 takes more
    // digits, up to ten. It uses no allocation, so stop_cleanup can call it from the handler.
    size_t i = 0;
    while (dir[i]) {
        out[i] = dir[i];
        i++;
    }
    const char* stem = "/frame-";
    for (const char* c = stem; *c; c++)
        out[i++] = *c;
    char digits[10];
    int d = 0;
    // Digits come out lowest first and are copied back in reverse. The do loop still writes one
    // "0" when n is 0.
    do {
        digits[d++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    for (int pad = d; pad < 6; pad++)
        out[i++] = '0';
    while (d)
        out[i++] = digits[--d];
    for (const char* c = ".png"; *c; c++)
        out[i++] = *c;
    out[i] = 0;
}

std::string picture_path(const std::string& dir, uint32_t n)
{
    // The 24 spare bytes cover "/frame-", up to ten digits, ".png" and the terminator. The string
    // is then cut back to the terminator.
    std::string name(dir.size() + 24, '\0');
    picture_name(dir.c_str(), n, name.data());
    name.resize(std::char_traits<char>::length(name.c_str()));
    return name;
}

// Runs from the stop handler and reads each slot once. For a folder it removes the pictures from
// the count down to 1, then the folder itself; otherwise it removes the single temporary file.
// When a folder name is 4096 characters or longer, the pictures would not fit the stack buffer, so
// only the folder removal is tried.
void stop_cleanup()
{
    for (StopSlot& s : g_slots) {
        const char* temp = s.temp.load();
        if (!temp)
            continue;
        if (s.folder.load()) {
            char name[4096 + 32];
            size_t len = 0;
            while (temp[len])
                len++;
            if (len < 4096) {
                for (uint32_t n = s.pictures.load(); n > 0; n--) {
                    picture_name(temp, n, name);
                    plat_file_remove(name);
                }
            }
            plat_dir_remove(temp);
        } else {
            plat_file_remove(temp);
        }
    }
}

void watch(Output* o)
{
    static bool installed = false;
    // The cleanup is registered once, on the first output that needs a temporary.
    if (!installed) {
        plat_on_stop(stop_cleanup);
        installed = true;
    }
    for (int i = 0; i < kSlots; i++) {
        if (!g_slots[i].temp.load()) {
            // folder and pictures are stored before temp, so the handler never pairs the new name
            // with a previous owner's fields.
            g_slots[i].folder = o->folder;
            g_slots[i].pictures = 0;
            // The slot points into o->temp, so o->temp must stay unchanged until unwatch clears
            // the slot.
            g_slots[i].temp = o->temp.c_str();
            o->slot = i;
            return;
        }
    }
}

void unwatch(Output* o)
{
    // Clearing temp frees the slot for reuse and hides the name from the stop cleanup.
    if (o->slot >= 0)
        g_slots[o->slot].temp = nullptr;
    o->slot = -1;
}

Output* find(std::FILE* file)
{
    // Linear search by FILE pointer; a file not in the table gives null.
    for (auto& o : g_outputs)
        if (o->file == file)
            return o.get();
    return nullptr;
}

// The same file by identity; names that do not exist yet by their normal
// absolute form.
bool same_file(const std::string& a, const std::string& b)
{
    PlatFileId ia, ib;
    // When both names exist, file identity decides, so two spellings of one file match. When only
    // one exists, they differ. When neither exists, the normalized absolute paths are compared, so
    // "out/../a.kiv" and "a.kiv" match. An error from absolute counts as different.
    const bool ha = plat_file_id(a.c_str(), &ia), hb = plat_file_id(b.c_str(), &ib);
    if (ha && hb)
        return ia == ib;
    if (ha != hb)
        return false;
    std::error_code e1, e2;
    const fs::path pa = fs::absolute(a, e1).lexically_normal(), pb = fs::absolute(b, e2).lexically_normal();
    return !e1 && !e2 && pa == pb;
}

// The identity of a named path: standard input and output count as the
// file they are redirected to.
bool identity(const NamedPath& p, bool output, PlatFileId* id)
{
    // For "-", the standard stream is looked up: descriptor 1 for an output and 0 for an input.
    // This way a redirect is compared with the file it points to.
    if (p.path == "-")
        return plat_std_file_id(output ? 1 : 0, id) != 0;
    return plat_file_id(p.path.c_str(), id) != 0;
}

bool fail_create(const std::string& path)
{
    // Prints the reason given by plat_error_text for the create that just failed.
    std::fprintf(stderr, "kivo: cannot create %s: %s\n", path.c_str(), plat_error_text());
    return false;
}

} // namespace

bool outputs_check(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs)
{
    // Outputs are taken in order. "-" may appear only once, and never while standard output is a
    // terminal. Special files skip all identity checks. Every other output is compared with every
    // input and with each earlier output.
    const NamedPath* on_stdout = nullptr;
    for (size_t i = 0; i < outputs.size(); i++) {
        const NamedPath& out = outputs[i];
        if (out.path.empty())
            continue;
        if (out.path == "-") {
            if (on_stdout) {
                std::fprintf(stderr, "kivo: %s and %s both write to standard output; only one output can go there\n",
                             on_stdout->option.c_str(), out.option.c_str());
                return false;
            }
            on_stdout = &out;
            if (plat_stdout_is_terminal()) {
                std::fprintf(stderr, "kivo: %s - would write binary data to the terminal; redirect standard output "
                             "to a file or a pipe\n", out.option.c_str());
                return false;
            }
        }
        if (plat_file_is_special(out.path.c_str()))
            continue; // /dev/null takes any number of outputs
        PlatFileId out_id;
        const bool out_known = identity(out, true, &out_id);
        for (const NamedPath& in : inputs) {
            if (in.path.empty())
                continue;
            PlatFileId in_id;
            // When either side is "-" there is no name to normalize, so the comparison uses the
            // platform identity of the file the stream is redirected to; an output whose identity
            // is unknown never matches.
            const bool same = out.path != "-" && in.path != "-" ? same_file(out.path, in.path)
                                                                : out_known && identity(in, false, &in_id) && in_id == out_id;
            if (same) {
                std::fprintf(stderr, "kivo: %s %s is the same file as the %s %s; nothing was written\n",
                             out.option.c_str(), out.path.c_str(), in.option.c_str(), in.path.c_str());
                return false;
            }
        }
        for (size_t j = 0; j < i; j++) {
            const NamedPath& other = outputs[j];
            // Two "-" outputs have already been refused above, so such a pair is never compared
            // here.
            if (other.path.empty() || (other.path == "-" && out.path == "-"))
                continue;
            PlatFileId other_id;
            const bool same = out.path != "-" && other.path != "-"
                                  ? same_file(out.path, other.path)
                                  : out_known && identity(other, true, &other_id) && other_id == out_id;
            if (same) {
                std::fprintf(stderr, "kivo: %s and %s name the same file (%s); nothing was written\n",
                             other.option.c_str(), out.option.c_str(), out.path.c_str());
                return false;
            }
        }
    }
    return true;
}

std::FILE* output_open(const std::string& path)
{
    // Standard output is set to binary and written directly, without a temporary. A special file
    // is opened in place. Any other name gets a temporary beside it and is watched, so a stop
    // removes it. The entry owns the FILE until commit or discard.
    auto o = std::make_unique<Output>();
    o->path = path;
    if (path == "-") {
        plat_std_binary();
        o->file = stdout;
    } else if (plat_file_is_special(path.c_str())) {
        // A device or a pipe (/dev/null): written in place, never replaced
        // or removed.
        o->file = std::fopen(path.c_str(), "wb");
        if (!o->file) {
            fail_create(path);
            return nullptr;
        }
    } else {
        o->file = plat_temp_file_beside(path.c_str(), &o->temp);
        if (!o->file) {
            fail_create(path);
            return nullptr;
        }
        watch(o.get());
    }
    g_outputs.push_back(std::move(o));
    return g_outputs.back()->file;
}

bool output_failed(std::FILE* file)
{
    // Reports only the first failure of each output, so a loop of failing writes prints one line.
    // A file not in the table prints nothing. It returns false so a caller can return its result
    // directly.
    Output* o = find(file);
    if (o && !o->reported) {
        o->reported = true;
        std::fprintf(stderr, "kivo: cannot write %s: %s\n",
                     o->path == "-" ? "to standard output" : o->path.c_str(), plat_error_text());
    }
    return false;
}

const std::string& output_name(std::FILE* file)
{
    // A file not in the table gets a reference to this static empty string, which stays valid.
    static const std::string none;
    Output* o = find(file);
    return o ? o->path : none;
}

int output_dir_open(const std::string& path)
{
    // Returns the folder's position in g_outputs, which output_dir_file takes as dir. For an
    // existing folder, the temporary folder is made inside it. For a new folder, its parent
    // folders are created and the temporary folder is made in the parent, to be renamed whole on
    // commit.
    auto o = std::make_unique<Output>();
    o->path = path;
    o->folder = true;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    std::string parent;
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            std::fprintf(stderr, "kivo: %s exists and is not a folder\n", path.c_str());
            return -1;
        }
        // Pictures go into a hidden temporary folder inside it, then move out
        // one by one, so pictures already there stay until the new ones exist.
        o->into_existing = true;
        parent = path;
    } else {
        // Example: "a/b/pics" gives the parent "a/b", which is created if missing. A bare "pics"
        // gives an empty parent, so nothing is created.
        const fs::path up = fs::path(path).lexically_normal().parent_path();
        if (!up.empty()) {
            fs::create_directories(up, error);
            if (error) {
                std::fprintf(stderr, "kivo: cannot create %s: %s\n", up.string().c_str(), error.message().c_str());
                return -1;
            }
        }
        parent = up.string();
    }
    if (!plat_temp_dir_in(parent.c_str(), &o->temp)) {
        fail_create(path);
        return -1;
    }
    watch(o.get());
    g_outputs.push_back(std::move(o));
    return static_cast<int>(g_outputs.size() - 1);
}

std::FILE* output_dir_file(int dir, uint32_t n)
{
    Output& d = *g_outputs[static_cast<size_t>(dir)];
    // The count rises before the file is created, so a stop right after the open still removes the
    // file. Pictures may be opened in any order; the cleanup walks every number from the highest
    // down to 1.
    if (n > d.pictures) {
        d.pictures = n;
        if (d.slot >= 0)
            g_slots[d.slot].pictures = n;
    }
    const std::string name = picture_path(d.temp, n);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
        // The message names the final picture path, not the temporary.
        fail_create(picture_path(d.path, n));
        return nullptr;
    }
    auto o = std::make_unique<Output>();
    o->path = picture_path(d.path, n);
    o->file = f;
    g_outputs.push_back(std::move(o)); // no temporary of its own: the folder's cleanup removes it
    return f;
}

bool output_dir_file_close(std::FILE* file)
{
    Output* o = find(file);
    const bool ok = plat_stdio_commit(file) != 0;
    if (!ok && o && !o->reported) {
        o->reported = true;
        std::fprintf(stderr, "kivo: cannot write %s: %s\n", o->path.c_str(), plat_error_text());
    }
    // A finished picture is the folder's to commit or remove now.
    for (size_t i = g_outputs.size(); i-- > 0;) {
        if (g_outputs[i].get() == o) {
            g_outputs.erase(g_outputs.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return ok;
}

bool outputs_commit()
{
    bool ok = true;
    for (auto& o : g_outputs) {
        if (!o->file)
            continue;
        std::FILE* f = o->file;
        // Cleared before committing, so outputs_discard after a failure does not close this FILE a
        // second time.
        o->file = nullptr;
        if (!plat_stdio_commit(f) && ok) {
            ok = false;
            if (!o->reported)
                std::fprintf(stderr, "kivo: cannot write %s: %s\n",
                             o->path == "-" ? "to standard output" : o->path.c_str(), plat_error_text());
            o->reported = true;
        }
    }
    if (!ok) {
        outputs_discard();
        return false;
    }
    for (auto& o : g_outputs) {
        // Entries without a temporary, such as standard output, special files and unclosed
        // pictures, need no move.
        if (o->temp.empty())
            continue;
        bool moved = true;
        // Into an existing folder, pictures 1 to pictures move one by one over any of the same
        // name, and the loop stops at the first failure. The emptied temporary folder is then
        // removed. A new folder or a file is renamed whole.
        if (o->into_existing) {
            for (uint32_t n = 1; n <= o->pictures && moved; n++)
                moved = plat_file_rename(picture_path(o->temp, n).c_str(), picture_path(o->path, n).c_str()) != 0;
            moved = moved && plat_dir_remove(o->temp.c_str());
        } else {
            moved = plat_file_rename(o->temp.c_str(), o->path.c_str()) != 0;
        }
        // Outputs moved earlier in this loop have already cleared their temp, so they keep their
        // final names; discard removes only the temporaries left.
        if (!moved) {
            std::fprintf(stderr, "kivo: cannot move %s into place: %s\n", o->path.c_str(), plat_error_text());
            outputs_discard();
            return false;
        }
        // The slot is freed only after the rename, so a stop during the move still sees the
        // temporary's name.
        unwatch(o.get());
        o->temp.clear();
    }
    g_outputs.clear();
    return true;
}

void outputs_discard()
{
    // Every FILE still held is closed, except standard output, which is only flushed because the
    // process still owns it.
    for (auto& o : g_outputs) {
        if (o->file && o->file != stdout)
            std::fclose(o->file);
        else if (o->file)
            std::fflush(o->file);
        o->file = nullptr;
    }
    for (auto& o : g_outputs) {
        if (o->temp.empty())
            continue;
        // Unwatched first, so the stop cleanup does not also try the names being removed here.
        unwatch(o.get());
        if (o->folder) {
            // A folder's pictures are removed from the highest number down, then the folder
            // itself. In an existing folder, only the temporary folder inside it goes, so older
            // pictures stay.
            for (uint32_t n = o->pictures; n > 0; n--)
                plat_file_remove(picture_path(o->temp, n).c_str());
            plat_dir_remove(o->temp.c_str());
        } else {
            plat_file_remove(o->temp.c_str());
        }
    }
    g_outputs.clear();
}
