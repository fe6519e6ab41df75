#pragma once
// Starting the companion when the user logs in: the per-user Run key on
// Windows, an XDG autostart entry elsewhere. The entry starts the window
// hidden in the tray with AUTOSTART_FLAG, which nothing else passes.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kx {

inline constexpr const char* AUTOSTART_FLAG = "--autostart";
// The name of the Run value and of the .desktop file.
inline constexpr const char* AUTOSTART_NAME = "Korvane";

// Where a login entry lives.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual bool enabled() const = 0;
    // Writes the entry starting `program`; false when it cannot be written.
    virtual bool enable(const std::filesystem::path& program) = 0;
    // Removes the entry (none is fine); false when it stays.
    virtual bool disable() = 0;
};

// The per-user Run key's values, UTF-8; the real one is in autostart_win.cpp.
class RunKeyValues {
public:
    virtual ~RunKeyValues() = default;
    virtual std::optional<std::string> get(const std::string& name) const = 0;
    virtual bool set(const std::string& name, const std::string& value) = 0;
    virtual bool erase(const std::string& name) = 0;
};

// The Run key entry: the program's path quoted, then AUTOSTART_FLAG.
class RunKeyAutostart : public Autostart {
public:
    explicit RunKeyAutostart(std::shared_ptr<RunKeyValues> values) : values_(std::move(values)) {}
    bool enabled() const override;
    bool enable(const std::filesystem::path& program) override;
    bool disable() override;
    static std::string command_line(const std::filesystem::path& program);

private:
    std::shared_ptr<RunKeyValues> values_;
};

// <XDG_CONFIG_HOME or ~/.config>/autostart/korvane.desktop.
class XdgAutostart : public Autostart {
public:
    bool enabled() const override;
    bool enable(const std::filesystem::path& program) override;
    bool disable() override;
    static std::filesystem::path entry_path();
    // The whole .desktop file for `program`.
    static std::string entry_text(const std::filesystem::path& program);
};

// This system's kind of entry.
std::unique_ptr<Autostart> real_autostart();

}  // namespace kx
