/*
 * Tests language selection and string tables, the INI file class, the shared random generator, the
 * clock and the literal-matching >> on streams. The Language fixture points XDG_CONFIG_HOME at a
 * temporary folder, unsets the locale variables and sets the cached m_ActiveLanguage to
 * 0xFFFFFFFF, which makes the next GetLanguage look the language up again; TearDown restores the
 * cache and every variable it saved.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "services/kernel/clock.h"
#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/literal.h"
#include "services/platform/box.h"
#include "services/platform/ini.h"
#include "services/testing/temp_files.h"

namespace {

// Points the settings at a fresh folder and forgets the cached language.
class Language : public ::testing::Test {
protected:
    void SetUp() override {
        Save("XDG_CONFIG_HOME", m_Root.c_str());
        // With all three unset GetSystemLanguage has no locale to go by and gives English, as the
        // first test shows.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) Save(name, nullptr);
        m_Language = KvMultiLanguage::m_ActiveLanguage;
        KvMultiLanguage::m_ActiveLanguage = 0xFFFFFFFFu;
    }
    void TearDown() override {
        KvMultiLanguage::m_ActiveLanguage = m_Language;
        for (auto& [name, value] : m_Saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void Save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // nullopt marks a variable that was absent, so TearDown unsets it rather than setting it
        // empty.
        m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::string SettingsFile() const { return m_Root + "/Halvex/Varokel/Settings.ini"; }

    kvtest::TempDir m_Folder;
    const std::string m_Root = m_Folder.Path();
    std::uint32_t m_Language = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

// LC_ALL overrides LC_MESSAGES, which overrides LANG; a locale the code does not map, such as
// de_DE, gives English.
TEST_F(Language, SystemLanguageComesFromTheLocaleVariables) {
    EXPECT_EQ(KvMultiLanguage::GetSystemLanguage(), KV_LANG_ENGLISH);
    setenv("LANG", "es_ES.UTF-8", 1);
    EXPECT_EQ(KvMultiLanguage::GetSystemLanguage(), KV_LANG_SPANISH);
    setenv("LC_MESSAGES", "de_DE", 1);
    EXPECT_EQ(KvMultiLanguage::GetSystemLanguage(), KV_LANG_ENGLISH);
    setenv("LC_ALL", "es_MX", 1);
    EXPECT_EQ(KvMultiLanguage::GetSystemLanguage(), KV_LANG_SPANISH);
}

TEST_F(Language, MissingSettingTakesTheSystemLanguageAndStoresIt) {
    setenv("LANG", "es_ES.UTF-8", 1);
    // With no stored setting GetLanguage takes the locale's language and writes it under
    // Settings/Language.
    EXPECT_EQ(KvMultiLanguage::GetLanguage(), KV_LANG_SPANISH);
    EXPECT_EQ(KvIniRead(SettingsFile(), "Settings", "Language", ""), "10");
    // Cached: a later change of the setting does not move the running process.
    EXPECT_TRUE(KvMultiLanguage::ChangeLanguage(KV_LANG_FRENCH));
    EXPECT_EQ(KvMultiLanguage::GetLanguage(), KV_LANG_SPANISH);
    // Resetting the cache makes GetLanguage read the file again, which now holds what
    // ChangeLanguage wrote.
    KvMultiLanguage::m_ActiveLanguage = 0xFFFFFFFFu;
    EXPECT_EQ(KvMultiLanguage::GetLanguage(), KV_LANG_FRENCH);
}

TEST_F(Language, StoredValueIsUsedAsItIs) {
    // Written as settings/LANGUAGE, yet GetLanguage finds it, so the lookup ignores case; the
    // unknown value 7 comes back unchanged.
    ASSERT_TRUE(KvIniWrite(SettingsFile(), "settings", "LANGUAGE", "7"));
    EXPECT_EQ(KvMultiLanguage::GetLanguage(), 7u);
    // Activating an unknown language is reported and falls back to the system's.
    KvRecordingBoxHandler boxes;
    KvMultiLanguage::ActivateLanguage();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Cond: 0\r\n"), std::string::npos);
    // The fallback leaves the thread with the same language number and English strings that
    // KV_LANG_ENGLISH gives below.
    EXPECT_EQ(KvThreadLanguage(), 1033u);
    EXPECT_STREQ(KvLoadString(KV_IDS_EXCEPTION), "Exception");
}

TEST_F(Language, ChangeLanguageFailsWhenTheSettingsCannotBeWritten) {
    // A plain file where the settings' first folder belongs stops the folders from being created,
    // so the write fails.
    std::ofstream(m_Root + "/Halvex") << "a file where a folder should be";
    EXPECT_FALSE(KvMultiLanguage::ChangeLanguage(KV_LANG_SPANISH));
}

TEST_F(Language, ActivateLanguageSelectsTheThreadsStringTable) {
    // Setting the cache directly bypasses the settings file; ActivateLanguage then selects the
    // thread's strings from it.
    KvMultiLanguage::m_ActiveLanguage = KV_LANG_SPANISH;
    KvMultiLanguage::ActivateLanguage();
    EXPECT_EQ(KvThreadLanguage(), 3082u);
    EXPECT_STREQ(KvLoadString(KV_IDS_NULL_OPTION), "Opción nula en linea de comandos");
    // The argument is inserted as text: the %d inside it is not expanded again.
    EXPECT_EQ(KvFormatString(KV_IDS_CREATE_DIRECTORY, "/a/%d"), "Error creando directorio /a/%d");
    KvMultiLanguage::m_ActiveLanguage = KV_LANG_FRENCH;
    KvMultiLanguage::ActivateLanguage();
    EXPECT_EQ(KvThreadLanguage(), 1036u);
    EXPECT_STREQ(KvLoadString(KV_IDS_MISSING_QUOTE), "\" is needed in the command line");
    KvMultiLanguage::m_ActiveLanguage = KV_LANG_ENGLISH;
    KvMultiLanguage::ActivateLanguage();
    EXPECT_EQ(KvThreadLanguage(), 1033u);
    EXPECT_EQ(KvFormatString(KV_IDS_CREATE_DIRECTORY, "x"), "Error creating directory x");
    EXPECT_STREQ(KvLoadString(9999), "");
}

// A translation equal to POR TRADUCIR! is skipped: Spanish and French fall back to English,
// English to Spanish, and an unknown language reads as English.
TEST_F(Language, ChooseStrLanguage) {
    struct Case {
        std::uint32_t language;
        const char *spanish, *english, *french, *expected;
    };
    const Case cases[] = {
        {KV_LANG_SPANISH, "hola", "hello", "salut", "hola"},
        {KV_LANG_ENGLISH, "hola", "hello", "salut", "hello"},
        {KV_LANG_FRENCH, "hola", "hello", "salut", "salut"},
        {KV_LANG_SPANISH, "POR TRADUCIR!", "hello", "salut", "hello"},
        {KV_LANG_FRENCH, "hola", "hello", "POR TRADUCIR!", "hello"},
        {KV_LANG_ENGLISH, "hola", "POR TRADUCIR!", "salut", "hola"},
        {7, "hola", "hello", "salut", "hello"},
        {7, "hola", "POR TRADUCIR!", "salut", "hola"},
    };
    for (const Case& c : cases) {
        KvMultiLanguage::m_ActiveLanguage = c.language;
        EXPECT_STREQ(KvChooseStrLanguage(c.spanish, c.english, c.french), c.expected)
            << c.language << " " << c.spanish << " " << c.english;
    }
}

// Names match without regard to case but are saved as first written, comments and spacing survive,
// lines end in LF on saving, and new keys go at the end of their section.
TEST(KvIniFile, KeepsCommentsAndOrderAndMatchesWithoutCase) {
    const kvtest::TempDir folder;
    const std::string path = folder / "sub/Kvbase.ini";
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(path)
        << "; display\r\n[TCP_DISPLAY_SERVER]\r\nSERVER = host:721\r\n\r\n[Other]\r\nx=1\r\n";
    KvIniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.Get("tcp_display_server", "server", ""), "host:721");
    EXPECT_EQ(ini.Get("TCP_DISPLAY_SERVER", "RUN", "0"), "0");
    EXPECT_FALSE(ini.Get("Missing", "x"));
    ini.Set("TCP_DISPLAY_SERVER", "RUN", "1");
    // Only the first = separates key from value, so v=w comes back whole.
    ini.Set("New", "k", "v=w");
    // Removing a section's only key leaves its header in place, as the saved text shows.
    EXPECT_TRUE(ini.Remove("Other", "X"));
    EXPECT_FALSE(ini.Remove("Other", "X"));
    ASSERT_TRUE(ini.Save(path));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(
        text.str(),
        "; display\n[TCP_DISPLAY_SERVER]\nSERVER = host:721\nRUN=1\n\n[Other]\n[New]\nk=v=w\n");
    KvIniFile again;
    again.Load(path);
    EXPECT_EQ(again.Get("New", "K", ""), "v=w");
    EXPECT_EQ(again.Sections(), (std::vector<std::string>{"TCP_DISPLAY_SERVER", "Other", "New"}));
    EXPECT_EQ(again.Keys("TCP_DISPLAY_SERVER"), (std::vector<std::string>{"SERVER", "RUN"}));
    EXPECT_TRUE(KvIniWrite(folder / "made/here.ini", "S", "k", "1"));
    EXPECT_FALSE(KvIniFile().Load(folder / "none.ini"));
}

// KvSRandInt and KvSRand seed one generator that both KvRandInt and KvRand draw from, so the same
// seed repeats the same mixed sequence.
TEST(KvRand, RangesAndSharedSeededSequence) {
    KvSRandInt(42);
    const int first = KvRandInt(1000);
    const double second = KvRand();
    KvSRandInt(42);
    EXPECT_EQ(KvRandInt(1000), first);
    EXPECT_EQ(KvRand(), second);
    KvSRand(0.5);  // seed 16383
    const int a = KvRandInt(32767);
    KvSRandInt(16383);
    EXPECT_EQ(KvRandInt(32767), a);
    bool sawHigh = false;
    // KvRandInt(n) stays in 0..n and never above 32767, even for the largest int; sawHigh shows
    // that values near that top do occur.
    for (int i = 0; i < 20000; ++i) {
        EXPECT_EQ(KvRandInt(0), 0);
        const double r = KvRand();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        const int n = KvRandInt(2147483647);  // n + 1 must not overflow
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 32767);
        sawHigh = sawHigh || n > 30000;
    }
    EXPECT_TRUE(sawHigh);
    KvSRand(1e300);  // out of range: no undefined conversion
    KvRecordingBoxHandler boxes;
    // A negative bound gives 0 and reports it in one message box.
    EXPECT_EQ(KvRandInt(-1), 0);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST(KvClock, MovesForward) {
    const double start = KvClock();
    EXPECT_GE(KvClock(), start);
    EXPECT_GT(start, 0.0);
}

// A run of blanks in a literal matches any run of blanks in the input, blanks before the literal
// are skipped, and the stream's flags come back unchanged.
TEST(LiteralInput, MatchesTextWithFlexibleBlanks) {
    std::istringstream in("  a \t  b;x y");
    in >> std::hex;
    in >> "a b;" >> "x y";
    EXPECT_TRUE(in.flags() & std::ios_base::skipws);
    EXPECT_TRUE(in.flags() & std::ios_base::hex);

    std::istringstream together("ab");
    try {
        // The blank in the literal needs at least one blank in the input, so ab does not match.
        together >> "a b";
        ADD_FAILURE();
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), ">>operator: 1 text not found in input: a b");
    }
    EXPECT_TRUE(together.flags() & std::ios_base::skipws);

    std::istringstream other("Version 3");
    try {
        other >> "Versión";
        ADD_FAILURE();
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), ">>operator: 2 text not found in input: Versión  o!=\xC3");
    }
    int number = 0;
    std::istringstream numbered("size= 12");
    // After a literal, ordinary extraction carries on from where the match ended.
    numbered >> "size=" >> number;
    EXPECT_EQ(number, 12);
}

}  // namespace
