/*
 * Locates a track's PCM inside what a sound device wrote and reports whether the output is
 * silence, then exactly the PCM, then silence. describe turns that report into one line for a
 * test's failure message.
 */
#include "sound_output.h"

#include <algorithm>

OutputMatch match_output(const std::vector<uint8_t>& out, const std::vector<uint8_t>& pcm)
{
    OutputMatch m;
    // The PCM may start with zero samples: anchor on its first sound.
    size_t first = 0;
    while (first < pcm.size() && pcm[first] == 0)
        first++;
    // Rounded down to an even offset: a first nonzero byte at 5 anchors the search at 4.
    first &= ~size_t{1};
    // At most 4096 bytes are searched for; an empty or all-zero PCM leaves no window and the match
    // stays not found.
    const size_t window = std::min<size_t>(4096, pcm.size() - first);
    if (window == 0)
        return m;
    const auto at = std::search(out.begin(), out.end(), pcm.begin() + static_cast<long>(first),
                                pcm.begin() + static_cast<long>(first + window));
    // A hit earlier than the anchor's own offset in the PCM would make the lead negative, so it
    // counts as not found.
    if (at == out.end() || static_cast<size_t>(at - out.begin()) < first)
        return m;
    m.found = true;
    m.lead = static_cast<size_t>(at - out.begin()) - first;
    const auto zero = [](uint8_t b) { return b == 0; };
    m.leading_silent = std::all_of(out.begin(), out.begin() + static_cast<long>(m.lead), zero);
    m.whole = out.size() - m.lead >= pcm.size() &&
              std::equal(pcm.begin(), pcm.end(), out.begin() + static_cast<long>(m.lead));
    m.trailing_silent =
        m.whole && std::all_of(out.begin() + static_cast<long>(m.lead + pcm.size()), out.end(), zero);
    return m;
}

std::string describe(const OutputMatch& m)
{
    return std::string(m.found ? "found" : "not found") + ", lead " + std::to_string(m.lead) +
           (m.leading_silent ? " silent" : " NOT silent") + (m.whole ? ", whole" : ", NOT whole") +
           (m.trailing_silent ? ", silent after" : ", NOT silent after");
}
