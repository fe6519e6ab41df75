#include "gui/theme.hpp"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <span>

namespace kx::gui {

QString resolve_family(const char* family) {
    const QString wanted = QString::fromUtf8(family);
    if (QFontDatabase::hasFamily(wanted)) return wanted;
    const bool mono = wanted == QLatin1String(MONO_FAMILY);
#ifdef Q_OS_WIN
    // Wine has neither design font, and its default face is a serif one:
    // the sans faces of the Linux desktop it runs on come first (the window
    // then looks as it does there), older Windows' own faces after them.
    static const char* const UI_STAND_INS[] = {"Noto Sans", "DejaVu Sans", "Liberation Sans", "Tahoma",
                                               "Arial"};
    static const char* const MONO_STAND_INS[] = {"Consolas", "Noto Sans Mono", "DejaVu Sans Mono",
                                                 "Liberation Mono", "Courier New"};
    if (mono || wanted == QLatin1String(UI_FAMILY)) {
        for (const char* name : mono ? std::span<const char* const>(MONO_STAND_INS)
                                     : std::span<const char* const>(UI_STAND_INS)) {
            if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
        }
    }
#endif
    QFont sys = QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    return sys.family();
}

QFont qfont(const FontSpec& spec) {
    // Families are looked up once: the window asks for fonts on every rebuild.
    static const QString ui = resolve_family(UI_FAMILY);
    static const QString mono = resolve_family(MONO_FAMILY);
    QString family = std::string_view(spec.family) == MONO_FAMILY ? mono
                     : std::string_view(spec.family) == UI_FAMILY ? ui
                                                                  : resolve_family(spec.family);
    QFont f(family);
    f.setPointSize(spec.points);
    f.setBold(spec.bold);
    if (std::string_view(spec.family) == MONO_FAMILY) f.setStyleHint(QFont::Monospace);
    return f;
}

std::array<int, 3> hex_rgb(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() < 6) return {44, 44, 44};
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) {
        int hi = nibble(text[2 * i]);
        int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return {44, 44, 44};
        out[i] = hi * 16 + lo;
    }
    return out;
}

int px_at(double n, double scale) {
    // nearbyint follows the default rounding mode: halves go to even.
    double v = std::nearbyint(n * scale);
    return std::max(1, static_cast<int>(v));
}

int wheel_units(int delta) { return -(delta / 120); }

double scale_for_dpi(double dpi) { return std::max(1.0, dpi / 96.0); }

}  // namespace kx::gui
