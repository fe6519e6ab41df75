#include "gui/window_context.hpp"

#include "gui/page.hpp"
#include "gui/sidebar.hpp"

namespace kx::gui {

void Chrome::show_page(const std::string& key) {
    // Before the content is built, the page it will open on.
    if (!root) {
        current_page = key;
        return;
    }
    auto it = pages.find(key);
    if (it == pages.end() || !it->second) return;
    current_page = key;
    // Only the page on top is shown, so keyboard focus never wanders into a
    // covered page; the gate keeps its place under a raised page.
    for (auto& [k, page] : pages) {
        if (page) page->setVisible(k == key);
    }
    it->second->raise();
    if (sidebar) sidebar->mark_page(key);
}

void WindowContext::route_runner() {
    // Queued from the worker, so the handler runs on the window thread
    // before the job's `done`.
    QObject::connect(&runner, &JobRunner::session_expired, &window, [this] { session_expired(); });
}

QWidget* Chrome::top_of_stack() const {
    if (!stack) return nullptr;
    const auto kids = stack->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (w && !w->isHidden()) return w;
    }
    return nullptr;
}

}  // namespace kx::gui
