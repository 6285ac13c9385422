#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "schedulefile.h"

class ScheduleTable;

/// The eight schedule files beside the program: slot 0 is the active schedule, loaded at
/// every start; slots 1 to 7 are the templates behind the seven template buttons.
class TemplateStore {
public:
    static constexpr int kActiveSlot = 0;
    static constexpr int kLastSlot = 7;

    /// One file that could not be saved or loaded, for the operator.
    struct Failure {
        QString path;
        QString reason;
    };

    /// The folder is asked for afresh each time a path is formed.
    explicit TemplateStore(std::function<QString()> runDirectory);

    /// A template's name as its button says it ("模板三"); empty outside 1 to 7.
    static QString templateName(int slot);

    /// The file of a slot: "<folder>/<slot>.bfb".
    QString TemplatePath(int slot) const;

    /// Replaces the table by the active schedule. A missing file changes nothing and is no
    /// failure; a rejected file changes nothing and is returned. `activatedFrom`, when given,
    /// is set to the template the active schedule was saved from (1 when it does not say).
    std::optional<Failure> LoadActiveSchedule(ScheduleTable &table,
                                              int *activatedFrom = nullptr) const;
    /// The same with a template's file; `missing`, when given, says whether there was none
    /// (the table is then as it was).
    std::optional<Failure> LoadTemplate(ScheduleTable &table, int slot,
                                        bool *missing = nullptr) const;
    /// The same with a version of the slot's file read already (by a FileFollower).
    std::optional<Failure> applyRead(ScheduleTable &table, int slot,
                                     const SafeFile::ReadResult &file,
                                     int *activatedFrom = nullptr) const;

    /// Writes the table to one slot's file. A file there that cannot be read is kept beside it
    /// first, and its copy's path added to `keptDamaged`; one that cannot be kept is not
    /// written over.
    std::optional<Failure> saveTemplate(ScheduleTable &table, int slot,
                                        QStringList *keptDamaged = nullptr) const;

    /// Writes the table as the active schedule, recording the checked template slot (1 to 7),
    /// then as that template; the second write is attempted even when the first fails. With
    /// no slot checked (slot outside 1 to 7) nothing is written. Files that cannot be read are
    /// kept as saveTemplate() keeps them.
    QList<Failure> SaveAndActivate(ScheduleTable &table, int checkedSlot,
                                   QStringList *keptDamaged = nullptr) const;

    /// The rows of template `slot` (1 to 7) for a day that plays it, read now; null when they
    /// cannot be read. What plays on the clock keeps them instead (KeptTemplates).
    std::shared_ptr<const ScheduleTable> templateTable(int slot) const;

private:
    std::optional<Failure> save(ScheduleTable &table, int slot, int recordedSlot,
                                QStringList *keptDamaged) const;

    std::function<QString()> m_runDirectory;
};
