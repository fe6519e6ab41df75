#pragma once
// Settings → Maintenance → "Diagnose…": the checks of `korvane doctor` on the
// job runner, each line shown as it completes (✓/✗ with what to do), and
// the report copied for the guild's chat.
#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/flows/doctor.hpp"
#include "gui/kit.hpp"

namespace kx::gui {

class JobRunner;

class DiagnoseDialog : public QDialog {
    Q_OBJECT
public:
    // `checks` runs them and reports each one (tests hand in their own);
    // the default is the core's over `cfg_path`.
    using Checks = std::function<std::vector<DoctorCheck>(const std::function<void(const DoctorCheck&)>&)>;
    DiagnoseDialog(Kit& kit, JobRunner& runner, const std::filesystem::path& cfg_path, QWidget* parent,
                   Checks checks = {});
    ~DiagnoseDialog() override;

    QListWidget* list() const { return list_; }
    // The lines so far and, once every check has run, the closing line.
    QString report() const;
    bool running() const { return running_; }
    // Runs every check (again).
    void start();
    // Puts the report on the clipboard.
    void copy_report();

signals:
    void finished_checks();

private:
    void add(const DoctorCheck& check);
    void finish();

    Kit& kit_;
    JobRunner& runner_;
    Checks checks_;
    std::vector<DoctorCheck> done_;
    bool running_ = false;
    // Lets a worker's late report find out that the dialog is gone.
    std::shared_ptr<QPointer<DiagnoseDialog>> self_;
    QPointer<QListWidget> list_;
    QPointer<QLabel> summary_;
    QPointer<QPushButton> btn_copy_;
    QPointer<QPushButton> btn_again_;
};

}  // namespace kx::gui
