// The version check: when the player is installed beside its companion tool
// and the build is more than two months old, it offers at most once a week
// to look for a newer version on the project's site.
#pragma once
#include "platform/desktop.h"

#include <cstddef>

// "%04i-%02i-%02i" of a date.
void version_check_format(const PlatDate& date, char out[16]);
// The two dates the rules compare against: two months ago (January and
// February go back to November and December; the day stays) and a week ago
// (day - 7, or day + 23 of the previous month in the first week).
void version_check_dates(const PlatDate& today, char two_months_ago[16], char week_ago[16]);
// 1 when the question is due today: the build is older than two months ago
// and the last check (stored, "" = never) is older than a week ago.
int version_check_wanted(const PlatDate& today, const char* build_date, const char* stored);

// Whether the check runs at all: the profile's "VersionCheck" value ("1" on,
// "0" off) decides; without one (null or anything else), the build's
// default does. Builds for systems whose packages are updated by the
// distribution default to off.
int version_check_enabled(int build_default, const char* profile_value);
// 1 when the check is enabled and the companion tool sits beside the
// running executable.
int version_check_due();
// Asks the user (if due by date and profile), stores today's date, and on
// Yes opens the check address. Returns 1 when the user chose to check (the
// player then ends with exit code 1).
int version_check_prompt(const PlatDate& today);
void version_check_store_today(const PlatDate& today);
