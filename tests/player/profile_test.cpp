/*
 * Tests the profile store through a fixture that points XDG_CONFIG_HOME at a temporary folder for
 * each test. Afterwards it restores the previous value, or unsets the variable if it was not set
 * before. The profile file then lives at kivo/profile.ini inside that folder.
 */
#include "fixtures.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class PlayerProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Whether the variable existed is kept apart from its text, so an empty value and an unset
        // variable are restored differently.
        saved_ = old ? old : "";
        had_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (had_)
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Reads into a 64-byte buffer; the fallback comes back when the file or the key is missing.
    std::string read(const char* section, const char* key, const char* fallback = "none")
    {
        char out[64];
        plat_profile_read(section, key, fallback, out, sizeof out);
        return out;
    }
    TempDir dir_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(PlayerProfile, ValuesSurviveBesideEachOther)
{
    EXPECT_EQ(read("Orsa Video Tools", "KivoQuickPlay"), "none") << "no file yet: the default";
    ASSERT_EQ(plat_profile_write("Orsa Video Tools", "KivoQuickPlay", "/s /L2"), 1);
    ASSERT_EQ(plat_profile_write("Other", "KivoQuickPlay", "other"), 1);
    ASSERT_EQ(plat_profile_write("Orsa Video Tools", "LastVersionCheckDate", "2026-12-13"), 1);
    // A write that spells the names in a different case replaces the existing entry. As the file
    // text below shows, the section header keeps its first spelling while the key takes the new
    // one.
    ASSERT_EQ(plat_profile_write("orsa video tools", "kivoquickplay", "/q"), 1) << "names ignore case";
    EXPECT_EQ(read("Orsa Video Tools", "KivoQuickPlay"), "/q");
    EXPECT_EQ(read("Orsa Video Tools", "LastVersionCheckDate"), "2026-12-13");
    EXPECT_EQ(read("Other", "KivoQuickPlay"), "other");
    EXPECT_EQ(read("Orsa Video Tools", "Missing"), "none");

    const std::vector<uint8_t> bytes = read_file_bytes(dir_.file("kivo/profile.ini"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[Orsa Video Tools]\nkivoquickplay=/q\nLastVersionCheckDate=2026-12-13\n[Other]\nKivoQuickPlay=other\n");

    char small[4];
    // The read returns the number of characters stored: 3, the most that fit in 4 bytes with the
    // terminator.
    EXPECT_EQ(plat_profile_read("Orsa Video Tools", "LastVersionCheckDate", "", small, sizeof small), 3u);
    EXPECT_STREQ(small, "202") << "truncated to fit";
}

} // namespace
