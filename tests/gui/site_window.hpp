#pragma once
// A window against the local stand-in site: a temporary game folder and
// config.json, a scripted desktop that answers every dialog, and helpers to
// drive the window through its widgets' object names.
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/files.hpp"
#include "core/config/autostart.hpp"
#include "core/config/config.hpp"
#include "core/game/game_locate.hpp"
#include "gui/desktop.hpp"
#include "qt_env.hpp"
#include "support/devsite_process.hpp"
#include "support/temp_dir.hpp"

namespace kxtest {

namespace fs = std::filesystem;

// Answers dialogs without opening them and remembers what was asked.
struct ScriptedDesktop : kx::gui::Desktop {
    std::vector<std::pair<kx::gui::BoxKind, std::string>> boxes;
    std::vector<std::string> offered_diagnose;  // error boxes that offered "Diagnose…"
    std::deque<bool> answers;                   // for questions; No when empty
    std::optional<fs::path> folder;
    std::vector<std::string> urls;
    bool tray = false;

    bool diagnose = false;  // the answer to an error box's "Diagnose…"
    bool message_box(QWidget*, kx::gui::BoxKind kind, const std::string& text) override {
        // An error that offers the checks is an error to the counts.
        if (kind == kx::gui::BoxKind::ErrorDiagnose) {
            boxes.emplace_back(kx::gui::BoxKind::Error, text);
            offered_diagnose.push_back(text);
            return diagnose;
        }
        boxes.emplace_back(kind, text);
        if (kind == kx::gui::BoxKind::Error || kind == kx::gui::BoxKind::Info) return true;
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::optional<fs::path> choose_folder(QWidget*, const std::string&, const fs::path&) override {
        return folder;
    }
    bool open_url(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    bool tray_available() override { return tray; }
    std::vector<std::string> notes;  // tray notifications shown
    void notify(QSystemTrayIcon*, const std::string& text) override { notes.push_back(text); }
    // Records the exit instead of ending the test program.
    std::optional<int> exit_code;
    void exit_process(int code) override { exit_code = code; }
    int count(kx::gui::BoxKind kind) const {
        int n = 0;
        for (const auto& b : boxes) n += b.first == kind;
        return n;
    }
};

// A computer whose registry names `registry` and whose home folder is
// `home_dir`: by default one where the game is nowhere, so no test depends on
// the machine it runs on.
struct FakeGameSearch : kx::GameSearchSystem {
    std::vector<fs::path> registry;
    fs::path home_dir;
    std::vector<fs::path> registry_install_dirs() const override { return registry; }
    std::vector<fs::path> fixed_drives() const override { return {}; }
    fs::path home() const override { return home_dir; }
};

// A login entry held in memory, so no test touches the real one.
struct FakeAutostart : kx::Autostart {
    std::optional<std::filesystem::path> program;
    bool writable = true;
    bool enabled() const override { return program.has_value(); }
    bool enable(const fs::path& p) override {
        if (writable) program = p;
        return writable;
    }
    bool disable() override {
        if (writable) program.reset();
        return writable;
    }
};

inline bool wait_for(const std::function<bool()>& cond, int ms = 30000) { return QTest::qWaitFor(cond, ms); }

class SiteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qt_app();
        site_ = std::make_unique<kx::testing::DevsiteProcess>(site_options());
        wow_ = tmp_.path() / "_retail_";
        fs::create_directories(wow_ / "Interface" / "AddOns");
        cfg_path_ = tmp_.path() / "cfg" / "config.json";
        fs::create_directories(cfg_path_.parent_path());
        kx::Config cfg = kx::Config::object();
        cfg["base_url"] = site_->base_url();
        cfg["wow_path"] = kx::path_text(wow_);
        cfg["ui_language"] = "en";
        // Login would start the watch 300 ms later, midway through whatever
        // the test does next on a slow machine: a test that wants it says so.
        cfg["start_watch_on_launch"] = false;
        seed(cfg);
        save_file(cfg);
    }
    void TearDown() override {
        app_.reset();
        drain();
        kx::i18n::set_language("en");
    }
    virtual kx::testing::DevsiteOptions site_options() { return {}; }
    // A test's own changes to the first config.json.
    virtual void seed(kx::Config&) {}

    // `timers`: the start-up sequence runs (tray, version check, addon
    // check, watch) as in a real start.
    void open(bool timers = false, bool tray = false) {
        make(timers, tray, false);
        app_->show();
        drain();
    }
    // As `korvane --autostart` starts it: in the tray, not shown.
    void open_in_tray() {
        make(true, true, true);
        drain();
    }
    void make(bool timers, bool tray, bool build_on_show) {
        desktop_ = std::make_shared<ScriptedDesktop>();
        desktop_->tray = tray;
        app_ = std::make_unique<kx::gui::CompanionApp>(
            kx::gui::CompanionApp::Options{.cfg_path = cfg_path_,
                                           .start_timers = timers,
                                           .desktop = desktop_,
                                           .game_search = game_search_,
                                           .autostart = autostart_,
                                           .build_on_show = build_on_show});
        app_->resize(900, 720);
    }

    template <class T = QWidget>
    T* find(const char* name) {
        return kxtest::find<T>(app_.get(), name);
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void type(const char* name, const std::string& text) {
        auto* e = find<QLineEdit>(name);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, QString::fromStdString(text));
    }
    void choose(const char* combo_name, int index) {
        auto* c = find<QComboBox>(combo_name);
        c->setCurrentIndex(index);
        emit c->activated(index);
        drain();
    }
    bool idle() {
        return wait_for([this] { return !app_->busy(); }) && (drain(), true);
    }
    QString log_text() { return find<QPlainTextEdit>("kx_log")->toPlainText(); }
    // config.json's fields as JSON, as the program reads them (secrets opened).
    kx::Config saved() { return kx::settings_to_json(kx::load_settings(cfg_path_)); }
    // Writes config.json with these fields; an absent one gets its default.
    void save_file(const kx::Config& fields) { kx::save_settings(kx::settings_from_json(fields), cfg_path_); }
    // A step's state by its name ("ok", "skip", …); "" when the lane has no such step.
    std::string step(kx::Lane lane, const std::string& key) {
        for (const auto& [k, st] : app_->step_state().at(lane)) {
            if (k == key) return kx::step_state_name(st);
        }
        return "";
    }

    // Logs in as the stand-in site's demo officer.
    void login() {
        type("entry_email", "demo@korvane.test");
        type("password_entry", "demo-password");
        click("btn_login");
        ASSERT_TRUE(
            wait_for([this] { return find<QComboBox>("guild_combo")->count() > 0 && !app_->busy(); }));
        drain();
    }

    kx::testing::TempDir tmp_;
    std::unique_ptr<kx::testing::DevsiteProcess> site_;
    fs::path wow_, cfg_path_;
    std::shared_ptr<ScriptedDesktop> desktop_;
    std::shared_ptr<FakeAutostart> autostart_ = std::make_shared<FakeAutostart>();
    std::shared_ptr<FakeGameSearch> game_search_ = std::make_shared<FakeGameSearch>();
    std::unique_ptr<kx::gui::CompanionApp> app_;
};

}  // namespace kxtest
