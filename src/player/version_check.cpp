/*
 * Decides when to offer the online version check, and asks. Dates are kept as zero-padded
 * "YYYY-MM-DD" strings, so strcmp orders them the way the calendar does. version_check_due looks
 * at the profile switch and at the companion tool beside the executable. version_check_prompt then
 * compares the build date and the last stored check with dates computed from today, stores today
 * before asking, and on Yes opens the check address.
 */
#include "player/version_check.h"

#include "platform/clock.h"
#include "platform/profile.h"
#include "player/messages.h"
#include "player/site.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kQuestion =
    "It's been a while since you checked for a more recent Kivo version.\n\nWould you like to check for a newer "
    "version of Kivo on the Internet?\n\nIf you choose to check for a new version, Kivo will close to allow the "
    "update to install.";

} // namespace

void version_check_format(const PlatDate& d, char out[16])
{
    // The remainders keep each field within its width, so the text is at most 10 characters plus
    // the terminator in 16 bytes.
    std::snprintf(out, 16, "%04d-%02d-%02d", static_cast<int>(d.year % 10000), static_cast<int>(d.month % 100),
                  static_cast<int>(d.day % 100));
}

void version_check_dates(const PlatDate& today, char two_months_ago[16], char week_ago[16])
{
    PlatDate a = today;
    // Day 15 of month 1 becomes day 15 of month 11 in the previous year.
    a.month -= 2;
    if (a.month < 1) {
        a.month += 12;
        a.year -= 1;
    }
    version_check_format(a, two_months_ago);
    PlatDate b = today;
    if (b.day > 7) {
        b.day -= 7;
    } else {
        // In the first week, day 5 of month 3 becomes day 28 of month 2, and month 1 wraps to
        // month 12 of the previous year.
        b.day += 23;
        b.month -= 1;
        if (b.month < 1) {
            b.month = 12;
            b.year -= 1;
        }
    }
    version_check_format(b, week_ago);
}

int version_check_wanted(const PlatDate& today, const char* build_date, const char* stored)
{
    char a[16], b[16];
    version_check_dates(today, a, b);
    // The build must be strictly earlier than two months ago, or the question is never due.
    if (!(std::strncmp(build_date, a, 11) < 0))
        return 0;
    // An empty stored value sorts before any date, so a check never made counts as older than a
    // week.
    return std::strcmp(stored, b) < 0;
}

int version_check_enabled(int build_default, const char* profile_value)
{
    if (profile_value && std::strcmp(profile_value, "1") == 0)
        return 1;
    if (profile_value && std::strcmp(profile_value, "0") == 0)
        return 0;
    return build_default;
}

int version_check_due()
{
    char enabled[8];
    plat_profile_read(PROFILE_SECTION, "VersionCheck", "", enabled, sizeof enabled);
    if (!version_check_enabled(KIVO_VERSION_CHECK, enabled))
        return 0;
    char path[4096];
    const size_t n = plat_module_path(path, sizeof path);
    if (n == 0)
        return 0;
    size_t cut = n;
    // Backs cut up to just past the last '/', '\\' or ':', so the executable's own file name is
    // replaced in place.
    while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\' && path[cut - 1] != ':')
        --cut;
    // sizeof counts the terminator, so the copied name ends the string.
    if (cut + sizeof KIVO_COMPANION_NAME > sizeof path)
        return 0;
    std::memcpy(path + cut, KIVO_COMPANION_NAME, sizeof KIVO_COMPANION_NAME);
    return plat_file_exists(path);
}

void version_check_store_today(const PlatDate& today)
{
    char date[16];
    version_check_format(today, date);
    plat_profile_write(PROFILE_SECTION, "LastVersionCheckDate", date);
}

int version_check_prompt(const PlatDate& today)
{
    char stored[15];
    plat_profile_read(PROFILE_SECTION, "LastVersionCheckDate", KIVO_BUILD_DATE, stored, sizeof stored);
    if (!version_check_wanted(today, KIVO_BUILD_DATE, stored))
        return 0;
    // Stored before asking, so answering No still holds the question off for a week.
    version_check_store_today(today);
    if (player_message("New version check...", kQuestion, PLAT_BOX_QUESTION) != PLAT_BOX_YES)
        return 0;
    char address[512];
    std::snprintf(address, sizeof address, "%s/scripts/kivover.asp?ver=1.5x", KIVO_SITE);
    player_open_address(address);
    plat_sleep(250);
    version_check_store_today(today);
    return 1;
}
