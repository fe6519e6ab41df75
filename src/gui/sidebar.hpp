#pragma once
// The sidebar: connection status, account, the watch switch, page and flow
// buttons and the hint.
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <map>
#include <string>
#include <vector>

#include "gui/form_vars.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class Sidebar : public QFrame {
    Q_OBJECT
public:
    // The sidebar's own frame is the outer border; `parent` holds it.
    Sidebar(Kit& kit, FormVars& vars, QWidget* parent);

    // Marks the page button of `key` as the page on top.
    void mark_page(const std::string& key);
    KxButton* watch_button() const { return btn_watch; }
    QLabel* status_dot() const { return lbl_status_dot; }
    QLabel* status_title() const { return lbl_status_title; }
    QLabel* watch_title() const { return lbl_watch_status; }
    QLabel* hint() const { return lbl_side_hint; }
    // The fifth flow line, shown to officers only.
    QPushButton* flow_5() const { return btn_flow_5; }

signals:
    void page_requested(const QString& key);
    void watch_clicked();

private:
    QPointer<QLabel> lbl_status_dot, lbl_status_title, lbl_watch_status, lbl_side_hint;
    QPointer<KxButton> btn_watch;
    QPointer<QPushButton> btn_flow_5;
    std::map<std::string, QPointer<QPushButton>> nav_btns_;
};

}  // namespace kx::gui
