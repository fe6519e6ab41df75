// The sidebar's translated texts measured in the fonts the sidebar uses.
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include "gui/kit.hpp"
#include "gui/sync_page.hpp"
#include "gui/theme.hpp"
#include "i18n/catalog.hpp"
#include "qt_env.hpp"

using namespace kx::i18n;
using kx::gui::qfont;

namespace {

// Width the sidebar gives its wrapped texts and flow buttons.
constexpr int SIDE_WRAP = 170;
// A page button's label loses its 8 px padding and 1 px border each side.
constexpr int NAV_TEXT = SIDE_WRAP - 2 * (8 + 1);

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

int wrapped_lines(const QFontMetrics& fm, std::string_view text) {
    const QRect r = fm.boundingRect(QRect(0, 0, SIDE_WRAP, 100000), Qt::TextWordWrap, qs(text));
    return (r.height() + fm.lineSpacing() / 2) / fm.lineSpacing();
}

}  // namespace

TEST(CatalogSidebar, OneLineTextsFitAndCaptionsStayShort) {
    kxtest::qt_app();
    const QFontMetrics small(qfont(kx::gui::FONT_SM));
    const QFontMetrics nav(qfont(kx::gui::FONT_BOLD));
    const QFontMetrics caption(qfont(kx::gui::FONT_CAPTION));
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto& table = *detail::table_for(code);
        for (const char* key : {"flow_1", "flow_2", "flow_3", "flow_4", "flow_5"}) {
            EXPECT_LE(small.horizontalAdvance(qs(table.at(key))), SIDE_WRAP) << code << " " << key;
        }
        for (const char* key : {"nav_sync", "nav_addon", "nav_settings"}) {
            EXPECT_LE(nav.horizontalAdvance(qs(table.at(key))), NAV_TEXT) << code << " " << key;
        }
        for (const char* key : {"side_status", "side_account", "side_watch", "side_sections", "side_flow"}) {
            const QString text = qs(table.at(key));
            EXPECT_EQ(text, text.toUpper()) << code << " " << key;
            EXPECT_LE(caption.horizontalAdvance(text), SIDE_WRAP) << code << " " << key;
        }
    }
}

TEST(CatalogSidebar, HintsWrapToAboutTheEnglishHeight) {
    // The hint sits under the flow list; a translation a line or so longer
    // than English still fits the sidebar, a much longer one pushes it out.
    kxtest::qt_app();
    const QFontMetrics small(qfont(kx::gui::FONT_SM));
    for (const char* key : {"side_hint", "side_hint_member"}) {
        const int english = wrapped_lines(small, detail::table_en().at(key));
        for (const char* code : {"it", "de", "fr", "es", "ru", "pt"}) {
            const int lines = wrapped_lines(small, detail::table_for(code)->at(key));
            EXPECT_LE(lines, english + 1) << code << " " << key;
        }
    }
}

TEST(CatalogSidebar, LaneLabelsEndBeforeTheFirstDot) {
    // The Sync page's lane labels (PUSH, PULL) sit in a column left of the
    // lane's first dot; a longer label would run under a glowing dot.
    kxtest::qt_app();
    const QFontMetrics label(qfont(kx::gui::LANE_LABEL_FONT));
    ASSERT_GT(kx::gui::LANE_LABEL_ROOM, 0);
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto& table = *detail::table_for(code);
        for (const char* key : {"step_push", "step_pull"}) {
            EXPECT_LE(label.horizontalAdvance(qs(table.at(key))), kx::gui::LANE_LABEL_ROOM)
                << code << " " << key << " " << table.at(key);
        }
    }
}

TEST(CatalogSidebar, ConnectionStatusStaysOnOneLine) {
    // The status word sits right of its dot; a status in two lines pushes the
    // account block down and reads as two states. A long one ("NICHT
    // VERBUNDEN") may step its font down two points, no more.
    kxtest::qt_app();
    const QFontMetrics dot(qfont(kx::gui::FONT_DOT));
    const int room = SIDE_WRAP - dot.horizontalAdvance(QStringLiteral("\u25CF")) - 6;
    for (const char* code : {"en", "it", "de", "fr", "es", "ru", "pt"}) {
        const auto& table = *detail::table_for(code);
        for (const char* key : {"status_connected", "status_disconnected"}) {
            const QString text = qs(table.at(key));
            const QFont font =
                kx::gui::Kit::fitted_font(kx::gui::FONT_BOLD, text, room, kx::gui::FONT_BOLD.points - 2);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(text), room)
                << code << " " << key << " " << table.at(key);
            if (std::string_view(code) == "en") {
                EXPECT_EQ(font.pointSize(), kx::gui::FONT_BOLD.points) << key;
            }
        }
    }
}
