// The login entry: the Run key through a fake registry, the XDG autostart
// file against a temporary XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <map>

#include "core/config/autostart.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#ifdef _WIN32
#include "support/registry_win.hpp"
#endif

namespace fs = std::filesystem;
using kx::testing::ScopedEnv;

namespace {

// Keeps the values of a Run key in a map, so RunKeyAutostart can be driven without a registry; the
// tests read `values` directly to check exactly what was written.
struct FakeRunKey : kx::RunKeyValues {
    std::map<std::string, std::string> values;
    // When false, `set` refuses every write and leaves the map as it was, which lets a test see
    // how a failed registry write is reported.
    bool writable = true;
    std::optional<std::string> get(const std::string& name) const override {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool set(const std::string& name, const std::string& value) override {
        if (writable) values[name] = value;
        return writable;
    }
    // Erasing a name that is absent still reports success, so disabling an entry that is already
    // gone counts as done.
    bool erase(const std::string& name) override {
        values.erase(name);
        return true;
    }
};

}  // namespace

TEST(RunKeyAutostart, WritesTheQuotedProgramWithTheFlagAndRemovesIt) {
    auto key = std::make_shared<FakeRunKey>();
    // A second program's value sits in the same key from the start, so the test can prove that
    // enable and disable touch only the "Korvane" name.
    key->values["Other"] = "other.exe";
    kx::RunKeyAutostart entry(key);
    EXPECT_FALSE(entry.enabled());
    // A path with spaces must stay one argument.
    const fs::path program = fs::path("C:/Program Files/Korvane/korvane.exe");
    ASSERT_TRUE(entry.enable(program));
    EXPECT_TRUE(entry.enabled());
    // The stored command is the path in double quotes, one space, then the flag.
    EXPECT_EQ(key->values.at("Korvane"), "\"C:/Program Files/Korvane/korvane.exe\" --autostart");
    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(entry.enabled());
    EXPECT_TRUE(entry.disable());  // twice is fine
    // Another program's entry is never touched.
    EXPECT_EQ(key->values.at("Other"), "other.exe");

    // With writes refused, enable returns false and enabled stays false, so enabled follows what
    // is actually stored, not what was asked for.
    key->writable = false;
    EXPECT_FALSE(entry.enable(program));
    EXPECT_FALSE(entry.enabled());
    EXPECT_FALSE(entry.enable(fs::path()));
}

#ifdef _WIN32
// The user's real Run key (wine's registry under test): the value Windows
// starts at login appears, names the program quoted with the flag, and goes
// again; a value the user had before is put back afterwards.
TEST(RunKeyAutostart, TheUsersRunKeyGetsTheEntryAndLosesIt) {
    const std::wstring run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring name = fs::path(kx::AUTOSTART_NAME).wstring();
    kx::testing::SavedRegValue saved(HKEY_CURRENT_USER, run_key, name);
    kx::testing::SavedRegValue saved_other(HKEY_CURRENT_USER, run_key, L"KorvaneTestOther");
    ASSERT_TRUE(kx::testing::set_reg_value(HKEY_CURRENT_USER, run_key, L"KorvaneTestOther", L"other.exe"));

    auto entry = kx::real_autostart();
    // Spaces and accented letters in the folder name check that the value reaches the registry
    // quoted and as wide text, with no character lost.
    const fs::path program = L"C:\\Program Files\\Korvane \u00e9t\u00e9\\korvane.exe";
    ASSERT_TRUE(entry->enable(program));
    EXPECT_TRUE(entry->enabled());
    EXPECT_EQ(kx::testing::reg_value(HKEY_CURRENT_USER, run_key, name),
              L"\"C:\\Program Files\\Korvane \u00e9t\u00e9\\korvane.exe\" " +
                  fs::path(kx::AUTOSTART_FLAG).wstring());
    ASSERT_TRUE(entry->disable());
    EXPECT_FALSE(entry->enabled());
    // After disable the value is absent altogether, not left as an empty string.
    EXPECT_EQ(kx::testing::reg_value(HKEY_CURRENT_USER, run_key, name), std::nullopt);
    // Another program's entry is never touched.
    EXPECT_EQ(kx::testing::reg_value(HKEY_CURRENT_USER, run_key, L"KorvaneTestOther"), L"other.exe");
}
#endif

// HOME is fixed for all cases and only XDG_CONFIG_HOME changes; the expected paths show that an
// unset, empty or relative value falls back to HOME/.config.
TEST(XdgAutostart, TheEntryGoesToTheUsersConfigFolder) {
    kx::testing::TempDir tmp;
    const fs::path home = tmp.path() / "home";
    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        fs::path expected;
    } cases[] = {
        {"XDG_CONFIG_HOME set", (tmp.path() / "xdg").string(),
         tmp.path() / "xdg" / "autostart" / "korvane.desktop"},
        {"XDG_CONFIG_HOME unset", std::nullopt, home / ".config" / "autostart" / "korvane.desktop"},
        {"XDG_CONFIG_HOME empty", std::string(), home / ".config" / "autostart" / "korvane.desktop"},
        {"XDG_CONFIG_HOME relative", std::string("rel"), home / ".config" / "autostart" / "korvane.desktop"},
    };
    ScopedEnv home_env("HOME", home.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        kx::XdgAutostart entry;
        // entry_path is asked only after the case's environment is set, so it reflects the
        // variable as it stands at that moment.
        EXPECT_EQ(kx::XdgAutostart::entry_path(), c.expected);
        EXPECT_FALSE(entry.enabled());
        ASSERT_TRUE(entry.enable(tmp.path() / "bin" / "korvane"));
        EXPECT_TRUE(entry.enabled());
        EXPECT_TRUE(fs::is_regular_file(c.expected));
        // Each case removes its own file before the next one, so every case starts with no entry
        // and enabled begins false.
        ASSERT_TRUE(entry.disable());
        EXPECT_FALSE(fs::exists(c.expected));
        EXPECT_FALSE(entry.enabled());
    }
}

TEST(XdgAutostart, TheExecLineKeepsAnAwkwardPathOneArgument) {
    kx::testing::TempDir tmp;
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
    struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/korvane", R"(Exec="/usr/bin/korvane" --autostart)"},
        {"/opt/My Games/korvane", R"(Exec="/opt/My Games/korvane" --autostart)"},
        // Quote, backquote, dollar and backslash escaped, then the backslash
        // doubled as in any string value; % doubled against field codes.
        {"/opt/a\"b`c$d\\e%f/korvane", R"(Exec="/opt/a\\"b\\`c\\$d\\\\e%%f/korvane" --autostart)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        kx::XdgAutostart entry;
        ASSERT_TRUE(entry.enable(c.program));
        const std::string text = kx::testing::read_text(kx::XdgAutostart::entry_path());
        EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
        // The Exec line is searched with a newline on each side, so it must stand as a whole line
        // rather than inside another one.
        EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
        EXPECT_NE(text.find("\nName=Korvane\n"), std::string::npos);
    }
    // Enabling again replaces the entry rather than adding to it.
    kx::XdgAutostart entry;
    ASSERT_TRUE(entry.enable("/usr/bin/korvane"));
    const std::string text = kx::testing::read_text(kx::XdgAutostart::entry_path());
    // A second search for "Exec=", starting after the first match, finds nothing, so the rewritten
    // file holds exactly one Exec line.
    EXPECT_EQ(text.find("Exec=", text.find("Exec=") + 1), std::string::npos);
}
