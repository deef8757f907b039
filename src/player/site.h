// Build settings: the project's web site, the build date the version check
// compares with, whether the check runs by default, the companion tool's file name and the profile section.
#pragma once

#ifndef KIVO_SITE
#define KIVO_SITE "https://kivo.example"
#endif
#ifndef KIVO_BUILD_DATE
#define KIVO_BUILD_DATE "2026-12-13"
#endif
// Whether the version check runs when the profile does not say (1 or 0).
#ifndef KIVO_VERSION_CHECK
#define KIVO_VERSION_CHECK 1
#endif
#ifndef KIVO_COMPANION_NAME
#define KIVO_COMPANION_NAME "kivo"
#endif

constexpr const char* PROFILE_SECTION = "Orsa Video Tools";
// The address a click on the logo opens.
#define KIVO_LOGO_ADDRESS KIVO_SITE "?from=kivoplay&ver=1.5x"
