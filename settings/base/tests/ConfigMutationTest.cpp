// The configuration readers take text that users write by hand: a deterministic mutation loop
// over a file that uses every reader must never crash them or read outside the text (run in the
// sanitizer build).
#include "settings/base/ConfigChain.h"
#include "settings/base/ConfigText.h"
#include "settings/base/CropMasks.h"
#include "settings/base/FarmConfig.h"
#include "settings/base/Profile.h"
#include "settings/base/ProxyFormats.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/StereoModes.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <random>

TEST(ConfigMutation, MutatedFilesNeverBreakTheReaders) {
    // The nested comment closes at its second closer, so QUADSTEREO=on is live text here. An edit
    // that damages one comment mark can hide the lines after it or expose the comment's words to
    // the readers.
    const std::string seed = "-- header --\n"
                             "/* block /* nested */ still */ QUADSTEREO=on\n"
                             "CORES=4\nLOADERTHREADS=12 // comment\n"
                             "STEREOPAIR=\"_L\" \"_R\" \"left\" \"right\"\n"
                             "CROPMASK=Scope,2.39,1,0.5,0.5,1,1,0.4\n"
                             "PROXY1=50%,0,jpg,80\nPROXY2=1920,1080,tif\n"
                             "SERVERIP=farm.example:23345\n";
    const char* const keys[] = {"QUADSTEREO=", "CORES=",  "LOADERTHREADS=", "STEREOPAIR=",
                                "CROPMASK=",   "PROXY1=", "PROXY2=",        "SERVERIP="};
    // A brace list adds no terminator, so sizeof gives exactly these 15 bytes, the zero byte among
    // them.
    const char bytes[] = {'"', ',', ':', '=', '\n', '\r', '/', '*', '-', '%', '[', ']', '\0', '\\', ' '};
    ConfigInstall install;
    SetupProfile();
    // The fixed seed lets a failing round come back when the same build runs again.
    std::mt19937 random(4242);
    // Declared outside the loop, so later rounds meet a list that earlier ones may have filled.
    std::vector<ProxyFormat> proxies;
    for (int round = 0; round < 2000; ++round) {
        std::string text = seed;
        const int edits = 1 + int(random() % 6);
        for (int k = 0; k < edits; ++k) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = char(random());
                break;
            case 1:
                text[at] = bytes[random() % sizeof(bytes)];
                break;
            case 2:
                // Position at is always inside the text, and erase stops at its end when fewer
                // characters are left.
                text.erase(at, 1 + random() % 8);
                break;
            default:
                text.insert(at, std::string(1 + random() % 300, bytes[random() % sizeof(bytes)]));
                break;
            }
            // The next edit takes a remainder by the size, which must not be zero.
            if (text.empty()) text = "=";
        }
        // About one round in eight cuts the text short, possibly to nothing, so that it ends in
        // the middle of a key, quote or comment.
        if (random() % 8 == 0) text.resize(random() % text.size());
        WriteFile(install.Defaults(), text);
        WriteFile(install.program / "farm_config.cfg", text);

        ConfigText config("Defaults.cfg", true);
        for (const char* key : keys) {
            if (const char* raw = config.RawValue(key)) {
                const std::string value = raw;
                ReadStereoPairLine(value.c_str());
                std::vector<StrBuf> left, right;
                SplitPairList(value.c_str(), left, right);
                FormatStereoPairArgs(value.c_str());
                ReadCropMaskLine(value.c_str());
                ReadProxyFormatLine(1 + int(random() % 4), value.c_str(), proxies);
                ReadIntValue(value.c_str());
                ReadFloatValue(value.c_str());
            }
        }
        // Keeps the output of 2000 rounds out of the test log. Each capture must be fetched before
        // the next begins, as the test library allows one at a time.
        testing::internal::CaptureStdout();
        ReadConfigChain();
        ReadFarmConfig();
        testing::internal::GetCapturedStdout();
    }
    // Every registered pair text formats to script arguments.
    for (const auto& mode : StereoModeTable)
        FormatStereoPairArgs(mode->pairText.Text());
    // Unknown keys are ignored rather than added, so damaged files leave the number of master
    // entries alone. Adding or removing a setting definition means changing this number.
    EXPECT_EQ(GetSettingCount(0), 26);
}
