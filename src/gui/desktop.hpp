#pragma once
// What the window asks of the desktop around it: message boxes, the folder
// chooser and the web browser. Tests put a scripted desktop in its place so
// that no dialog ever opens under them.
#include <filesystem>
#include <optional>
#include <string>

class QSystemTrayIcon;
class QWidget;

namespace kx::gui {

// Message boxes, all titled APP_TITLE.
// ErrorDiagnose: an error that also offers "Diagnose…"; true when that was chosen.
enum class BoxKind { Error, Info, AskYesNo, AskYesNoWarning, ErrorDiagnose };

class Desktop {
public:
    virtual ~Desktop() = default;
    // Shows the box; for the questions, true means Yes.
    virtual bool message_box(QWidget* parent, BoxKind kind, const std::string& text);
    // The folder the user picked, or nothing when the chooser was cancelled.
    virtual std::optional<std::filesystem::path> choose_folder(QWidget* parent, const std::string& title,
                                                               const std::filesystem::path& start);
    // Opens an address in the default browser; false when it could not.
    virtual bool open_url(const std::string& url);
    // Opens a folder in the system's file manager.
    virtual bool open_folder(const std::filesystem::path& folder);
    // Whether the desktop shows tray icons.
    virtual bool tray_available();
    // A system notification from the tray icon.
    virtual void notify(QSystemTrayIcon* tray, const std::string& text);
    // Ends the process at once with `code`, without waiting for workers
    // (a scripted desktop records the code and returns).
    virtual void exit_process(int code);
};

}  // namespace kx::gui
