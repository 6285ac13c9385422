#include "templatestore.h"

#include <QLoggingCategory>

#include "scheduletable.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcTemplates, "quillmere.schedule.templates")

TemplateStore::TemplateStore(std::function<QString()> runDirectory)
    : m_runDirectory(std::move(runDirectory)) {}

QString TemplateStore::TemplatePath(int slot) const {
    return m_runDirectory() + u'/' + QString::number(slot) + u".bfb"_s;
}

std::optional<TemplateStore::Failure> TemplateStore::LoadActiveSchedule(
    ScheduleTable &table) const {
    return load(table, kActiveSlot);
}

std::optional<TemplateStore::Failure> TemplateStore::LoadTemplate(ScheduleTable &table,
                                                                  int slot) const {
    return load(table, slot);
}

std::optional<TemplateStore::Failure> TemplateStore::load(ScheduleTable &table, int slot) const {
    const QString path = TemplatePath(slot);
    const ScheduleFile::ReadResult result = table.LoadFromFile(path);
    if (result.status != ScheduleFile::ReadResult::Status::Rejected) return std::nullopt;
    return Failure{path, result.detail};
}

std::optional<TemplateStore::Failure> TemplateStore::saveTemplate(ScheduleTable &table,
                                                                  int slot) const {
    const QString path = TemplatePath(slot);
    const ScheduleFile::WriteResult result = table.SaveToFile(path);
    if (result.ok) return std::nullopt;
    qCWarning(lcTemplates) << "could not save" << path << result.error;
    return Failure{path, result.error};
}

QList<TemplateStore::Failure> TemplateStore::SaveAndActivate(ScheduleTable &table,
                                                             int checkedSlot) const {
    QList<Failure> failures;
    if (checkedSlot < 1 || checkedSlot > kLastSlot) return failures;
    for (const int slot : {kActiveSlot, checkedSlot}) {
        if (auto failure = saveTemplate(table, slot)) failures.append(*failure);
    }
    return failures;
}
