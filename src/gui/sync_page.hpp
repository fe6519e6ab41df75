#pragma once
// The Sync page: its four actions and the step lanes.
#include <QLabel>
#include <QPointer>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/report.hpp"
#include "gui/page.hpp"

namespace kx::gui {

// Each lane's steps in display order: the step's key and its last state.
using StepLanes = std::map<Lane, std::vector<std::pair<std::string, StepState>>>;

// A lane's label sits in a column left of its first dot: the label starts at
// LANE_LABEL_X and must end LANE_LABEL_GAP short of the farthest the first
// dot reaches (a running dot grows by one and glows by up to LANE_GLOW + 2).
// Unscaled pixels.
inline constexpr int LANE_LABEL_X = 8;
inline constexpr int LANE_FIRST_DOT_X = 120;
inline constexpr int LANE_DOT_RADIUS = 10;
inline constexpr int LANE_GLOW = 4;
inline constexpr int LANE_LABEL_GAP = 4;
inline constexpr int LANE_LABEL_ROOM =
    LANE_FIRST_DOT_X - (LANE_DOT_RADIUS + 1 + LANE_GLOW + 2) - LANE_LABEL_GAP - LANE_LABEL_X;
inline constexpr FontSpec LANE_LABEL_FONT{UI_FAMILY, 9, true};

// The two lanes of step dots. It draws the window's step state as it is
// when painted; an officer sees the push lane above the pull lane, a member
// the pull lane alone at mid-height.
class StepCanvas : public QWidget {
    Q_OBJECT
public:
    StepCanvas(Kit& kit, const StepLanes& state, QWidget* parent);
    void set_officer(bool officer);
    void set_phase(int phase);
    // "PUSH · Events: done; …": what a screen reader says of the lanes.
    QString describe() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Kit& kit_;
    const StepLanes& state_;
    bool officer_ = false;
    int phase_ = 0;
};

class SyncPage : public Page {
    Q_OBJECT
public:
    SyncPage(Kit& kit, FormVars& vars, const StepLanes& steps, QWidget* parent);
    std::vector<QPointer<QPushButton>> action_buttons() const override;
    // Push and Force push (and their gaps) exist for officers only; the hint
    // texts follow the role.
    void set_officer(bool officer);
    // Redraws the lanes with the animation phase.
    void draw_steps(int phase);

signals:
    // "now", "pull" or "push".
    void action_requested(const QString& action);
    void force_push_requested();

private:
    QPointer<KxButton> btn_now, btn_pull, btn_push, btn_force_push;
    QPointer<QWidget> gap_push, gap_force;
    QPointer<QLabel> lbl_sync_hint, lbl_sync_daily;
    QPointer<StepCanvas> step_canvas_;
    int phase_ = 0;
};

// Dot colour of a step status.
const char* step_colour(StepState status);
// "PUSH · Events: done": a step as the caption and a screen reader say it.
std::string step_caption(Lane lane, const std::string& key, StepState status);

}  // namespace kx::gui
