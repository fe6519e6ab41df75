#pragma once
// Palette, fonts and the small pure rules of the window's look.
#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <string_view>

namespace kx::gui {

inline constexpr const char* C_BG = "#121212";
inline constexpr const char* C_PANEL = "#1E1E1E";
inline constexpr const char* C_PANEL2 = "#252525";
inline constexpr const char* C_BORDER = "#333333";
inline constexpr const char* C_TEXT = "#E8E8E8";
inline constexpr const char* C_MUTED = "#9A9A9A";
inline constexpr const char* C_ACCENT = "#A3E635";
inline constexpr const char* C_ACCENT_HOVER = "#B8F45B";
inline constexpr const char* C_OK = "#86EFAC";
inline constexpr const char* C_WARN = "#F5B942";
inline constexpr const char* C_WARN_HOVER = "#F6C65A";
inline constexpr const char* C_ERR = "#FF5C5C";
inline constexpr const char* C_INPUT = "#2A2A2A";
inline constexpr const char* C_BTN = "#2C2C2C";
inline constexpr const char* C_BTN_HOVER = "#3A3A3A";

// Dark text on accent, warn and selected surfaces.
inline constexpr const char* C_ON_ACCENT = "#1A1208";
inline constexpr const char* C_DANGER_BASE = "#3A1818";
inline constexpr const char* C_DANGER_HOVER = "#5A2222";
inline constexpr const char* C_OK_HOVER = "#A7F3C0";
inline constexpr const char* C_OK_TEXT = "#16301F";

// A font as the design names it; `qfont` turns it into a real font.
struct FontSpec {
    const char* family;
    int points;
    bool bold;
};

inline constexpr const char* UI_FAMILY = "Segoe UI";
inline constexpr const char* MONO_FAMILY = "Cascadia Mono";

inline constexpr FontSpec FONT{UI_FAMILY, 10, false};
inline constexpr FontSpec FONT_SM{UI_FAMILY, 9, false};
inline constexpr FontSpec FONT_BOLD{UI_FAMILY, 11, true};
inline constexpr FontSpec FONT_LG_BOLD{UI_FAMILY, 12, true};
inline constexpr FontSpec FONT_LOG{MONO_FAMILY, 9, false};
// Written in place by the layouts.
inline constexpr FontSpec FONT_CAPTION{UI_FAMILY, 8, true};
inline constexpr FontSpec FONT_CARD_CAPTION{UI_FAMILY, 9, true};
inline constexpr FontSpec FONT_DOT{UI_FAMILY, 14, false};

// The family to use for `family`: itself when installed, else the system's
// sans-serif face (or monospace for the log's face).
QString resolve_family(const char* family);
QFont qfont(const FontSpec& spec);

// Icons the window tints; each is <name>.png in the icon folder.
inline constexpr std::array<std::string_view, 17> ICON_NAMES = {
    "sync",   "pull", "push",      "force",   "play",   "stop",  "login", "users", "logout",
    "folder", "save", "reinstall", "install", "update", "check", "ok",    "remove"};

// Red, green, blue of a colour text; (44, 44, 44) when it has fewer than
// six characters after its leading '#' signs or not hexadecimal.
std::array<int, 3> hex_rgb(std::string_view text);

// Design pixels to device pixels: n * scale, halves to the even neighbour,
// never below 1.
int px_at(double n, double scale);

// Scroll units for one wheel event: -(delta / 120) toward zero.
int wheel_units(int delta);

// Scale factor for a DPI reading: max(1, dpi / 96).
double scale_for_dpi(double dpi);

}  // namespace kx::gui
