/*
 * Checks which file the farm configuration reader takes and how it parses the server line. Each
 * test writes small files below a temporary program folder, calls Read() and compares the printed
 * text and the values the getters report. Those values outlive a test, so the fixture resets them
 * before and after each one.
 */
#include "settings/base/FarmConfig.h"

#include "platform/Cursor.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The program folder is the current folder; the farm folder "farm\" lies in it.
class FarmConfig : public testing::Test {
protected:
    void SetUp() override { ResetFarmConfig(); }
    void TearDown() override { ResetFarmConfig(); }

    // Runs ReadFarmConfig and gives back what it printed.
    std::string Read() {
        testing::internal::CaptureStdout();
        ReadFarmConfig();
        // Text is returned even when nothing was printed, so a comparison with "" proves that no
        // warning appeared.
        return testing::internal::GetCapturedStdout();
    }

    ConfigInstall install;
};

constexpr const char* kObsolete = "WARNING: farm_config.txt obsolete, please use farm_config.cfg\n";

} // namespace

TEST_F(FarmConfig, ProgramFolderFileBeatsTheFarmFolder) {
    WriteFile(install.program / "farm_config.cfg", "SERVERIP=main.example:4000\n");
    WriteFile(install.program / "farm/farm_config.cfg", "SERVERIP=other:1\n");
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(GetFarmServerHost(), "main.example");
    EXPECT_EQ(GetFarmServerPort(), 4000);
    EXPECT_EQ(GetCurrentCursorShape(), 1); // the arrow again
}

TEST_F(FarmConfig, ObsoleteNameInTheFarmFolderIsReadWithAWarning) {
    WriteFile(install.program / "farm/farm_config.txt", "-- farm\nSERVERIP=10.0.0.7:23400 more\n");
    EXPECT_EQ(Read(), kObsolete);
    EXPECT_EQ(GetFarmServerHost(), "10.0.0.7");
    EXPECT_EQ(GetFarmServerPort(), 23400);
}

TEST_F(FarmConfig, ServerLineRules) {
    // These two lie on either side of the length limit: 49 characters are accepted as the host, 50
    // leave the host empty while port 5 is still stored.
    const std::string host49(49, 'h'), host50(50, 'h');
    struct {
        std::string text;
        std::string host;
        int32_t port;
    } cases[] = {
        {"serverip=low:1\n", "", kDefaultFarmServerPort}, // the key is case-sensitive
        {"SERVERIP=nocolon\n", "", kDefaultFarmServerPort},
        {"SERVERIP=host\nPORT:77\n", "host\nPORT", 77}, // the colon may come on a later line
        {"SERVERIP=" + host49 + ":5\n", host49, 5},
        {"SERVERIP=" + host50 + ":5\n", "", 5},
        {"SERVERIP=h:abc\n", "h", 0},
        {"/* SERVERIP=c:1 */ SERVERIP=real:2", "real", 2},
    };
    for (const auto& c : cases) {
        // Cases run in one fixture, so a value left by the previous case would otherwise show up
        // where a line sets nothing, as with "nocolon".
        ResetFarmConfig();
        WriteFile(install.program / "farm_config.cfg", c.text);
        Read();
        EXPECT_EQ(GetFarmServerHost(), c.host) << c.text;
        EXPECT_EQ(GetFarmServerPort(), c.port) << c.text;
    }
}

TEST_F(FarmConfig, MissingFileIsReportedAndChangesNothing) {
    EXPECT_EQ(Read(), "WARNING: config 'farm\\farm_config.txt' not found\n");
    EXPECT_EQ(GetFarmServerPort(), kDefaultFarmServerPort);

    // A farm folder of one character is not looked in.
    SetFarmFolder("\\");
    // A lone backslash already ends the folder name and stays as it is; "shared/farm" below gains
    // one.
    EXPECT_EQ(GetFarmFolder(), "\\");
    EXPECT_EQ(Read(), "WARNING: config 'farm_config.txt' not found\n");
    SetFarmFolder("shared/farm");
    EXPECT_EQ(GetFarmFolder(), "shared/farm\\");
    WriteFile(install.program / "shared/farm/farm_config.cfg", "SERVERIP=s:9\n");
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(GetFarmServerHost(), "s");
}
