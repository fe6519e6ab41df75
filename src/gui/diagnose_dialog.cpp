/*
 * Runs the diagnostic checks and shows each result in a list as it arrives, followed by a coloured
 * summary; the user can copy the report or run the checks again. start hands the check function to
 * a worker through the job runner. Each result, and then the closing call, comes back as a runner
 * post to add and finish on the window thread. A shared pointer to a QPointer, cleared in the
 * destructor, lets those posted callables skip a dialog that has already been deleted. done_ holds
 * the current run's results for the summary and the copied text.
 */
#include "gui/diagnose_dialog.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/job_runner.hpp"
#include "gui/theme.hpp"
#include "i18n/i18n.hpp"

namespace kx::gui {

using i18n::t;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Passed checks take C_OK and failed ones C_ERR; any other state takes C_MUTED.
const char* colour_of(CheckState s) {
    return s == CheckState::pass ? C_OK : s == CheckState::fail ? C_ERR : C_MUTED;
}

}  // namespace

DiagnoseDialog::DiagnoseDialog(Kit& kit, JobRunner& runner, const std::filesystem::path& cfg_path,
                               QWidget* parent, Checks checks)
    : QDialog(parent),
      kit_(kit),
      runner_(runner),
      checks_(std::move(checks)),
      self_(std::make_shared<QPointer<DiagnoseDialog>>(this)) {
    // With no checks injected, the dialog runs cmd_doctor on the given configuration file; tests
    // pass their own function so that no real check runs.
    if (!checks_)
        checks_ = [cfg_path](const std::function<void(const DoctorCheck&)>& on_check) {
            return cmd_doctor({.config_path = cfg_path}, on_check);
        };
    setObjectName("diagnose_dialog");
    setWindowTitle(qs(t("doctor.gui_title")));
    setAccessibleName(qs(t("doctor.gui_title")));
    Kit::paint_bg(this, C_PANEL);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kit.px(14), kit.px(12), kit.px(14), kit.px(12));
    col->setSpacing(kit.px(8));
    col->addWidget(
        kit.make_label(this, qs(t("doctor.gui_title")).toUpper(), C_ACCENT, FONT_CARD_CAPTION, C_PANEL));
    col->addWidget(kit.make_wrapped(this, qs(t("doctor.gui_hint")), C_MUTED, FONT_SM, kit.px(600)));

    list_ = new QListWidget(this);
    list_->setObjectName("diagnose_list");
    list_->setAccessibleName(qs(t("doctor.gui_title")));
    list_->setWordWrap(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setFont(qfont(FONT_SM));
    list_->setStyleSheet(QString("QListWidget { background: %1; color: %2; border: 1px solid %3; }"
                                 "QListWidget::item { padding: 2px 4px; }")
                             .arg(C_INPUT, C_TEXT, C_BORDER));
    col->addWidget(list_, 1);

    summary_ = kit.make_label(this, QString(), C_MUTED, FONT_SM, C_PANEL);
    summary_->setObjectName("diagnose_summary");
    summary_->setAccessibleName(qs(t("doctor.gui_title")));
    col->addWidget(summary_);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    btn_copy_ = kit.make_button(this, qs(t("doctor.gui_copy")), [this] { copy_report(); },
                                {.primary = true, .name = "btn_diagnose_copy"});
    btn_again_ =
        kit.make_button(this, qs(t("doctor.gui_again")), [this] { start(); }, {.name = "btn_diagnose_again"});
    row->addWidget(btn_copy_);
    row->addWidget(btn_again_);
    row->addWidget(kit.make_button(this, qs(t("doctor.gui_close")), [this] { reject(); },
                                   {.name = "btn_diagnose_close"}));
    col->addLayout(row);
    resize(kit.px(680), kit.px(520));
}

// The shared pointer is cleared rather than freed, so every posted callable still holding a copy
// sees null and does nothing.
DiagnoseDialog::~DiagnoseDialog() { *self_ = nullptr; }

void DiagnoseDialog::start() {
    // A second start during a run is ignored, and the Again button stays disabled until finish.
    if (running_) return;
    running_ = true;
    done_.clear();
    list_->clear();
    summary_->setText(qs(t("doctor.gui_running")));
    btn_again_->setEnabled(false);
    // The worker gets only copies and the runner's address, never this object, so it cannot reach
    // a deleted dialog.
    auto self = self_;
    JobRunner* runner = &runner_;
    Checks checks = checks_;
    runner_.spawn([self, runner, checks] {
        try {
            // Each result is captured by value into its own post, so the worker's object may go
            // away before the window thread reads it.
            checks([self, runner](const DoctorCheck& c) {
                runner->post([self, c] {
                    if (*self) (*self)->add(c);
                });
            });
        } catch (const std::exception&) {
            // Each check keeps its own failures; the closing line follows anyway.
        }
        // This is posted after every result post, so finish always follows the last add, even when
        // the checks threw.
        runner->post([self] {
            if (*self) (*self)->finish();
        });
    });
}

void DiagnoseDialog::add(const DoctorCheck& check) {
    done_.push_back(check);
    const QString text = qs(doctor_line(check));
    auto* item = new QListWidgetItem(text, list_);
    item->setForeground(QColor(colour_of(check.state)));
    item->setData(Qt::AccessibleTextRole, text);
    // Keeps the newest line in view while the run fills the list.
    list_->scrollToItem(item);
}

void DiagnoseDialog::finish() {
    running_ = false;
    summary_->setText(qs(doctor_summary(done_)));
    summary_->setStyleSheet(
        QString("color: %1; background: %2;").arg(doctor_passed(done_) ? C_OK : C_ERR, C_PANEL));
    btn_again_->setEnabled(true);
    emit finished_checks();
}

QString DiagnoseDialog::report() const {
    QString out;
    for (const DoctorCheck& c : done_) out += qs(doctor_line(c)) + "\n";
    // The summary line is added only after a run has ended with at least one result; during a run
    // the copy holds the lines so far.
    if (!running_ && !done_.empty()) out += qs(doctor_summary(done_)) + "\n";
    return out;
}

void DiagnoseDialog::copy_report() {
    QGuiApplication::clipboard()->setText(report());
    const QString copied = qs(t("doctor.gui_copied"));
    // During a run or with no results, only the copied notice shows; otherwise it is added after
    // the summary.
    summary_->setText(running_ || done_.empty() ? copied : qs(doctor_summary(done_)) + "  " + copied);
}

}  // namespace kx::gui
