#pragma once
// One QApplication for the whole test program, and a window fixture that
// keeps its configuration in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "gui/companion_app.hpp"
#include "i18n/i18n.hpp"
#include "support/build_paths.hpp"

namespace kxtest {

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        QApplication::setQuitOnLastWindowClosed(false);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Where the tests leave their pictures for a reviewer: <build>/gui-shots.
inline QString shots_dir() {
    QString dir = QString(KX_BINARY_DIR) + "/gui-shots";
    QDir().mkpath(dir);
    return dir;
}

// Runs queued callables until none are left (posts made while draining too).
inline void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A widget of the window found by its object name; fails the test when absent.
template <class T = QWidget>
T* find(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << "no widget named " << name;
    return w;
}

class WindowTest : public ::testing::Test {
protected:
    kx::gui::Kit& kit() { return app_->kit(); }
    template <class T = QWidget>
    T* find(const char* name) {
        return kxtest::find<T>(app_.get(), name);
    }
    QWidget* page(const std::string& key) { return find(("page_" + key).c_str()); }
    QPushButton* nav(const std::string& key) { return find<QPushButton>(("nav_" + key).c_str()); }
    QPlainTextEdit* log() { return find<QPlainTextEdit>("kx_log"); }
    QLabel* status() { return find<QLabel>("kx_status"); }

    void SetUp() override {
        qt_app();
        ASSERT_TRUE(dir_.isValid());
        cfg_path_ = std::filesystem::path(dir_.path().toStdString()) / "config.json";
        std::ofstream(cfg_path_) << R"({"ui_language": "en"})";
        kx::gui::CompanionApp::Options opts;
        opts.cfg_path = cfg_path_;
        opts.start_timers = false;
        app_ = std::make_unique<kx::gui::CompanionApp>(opts);
        drain();
    }
    void TearDown() override {
        app_.reset();
        drain();
        kx::i18n::set_language("en");
    }

    QTemporaryDir dir_;
    std::filesystem::path cfg_path_;
    std::unique_ptr<kx::gui::CompanionApp> app_;
};

}  // namespace kxtest
