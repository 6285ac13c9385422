#pragma once

#include <QStringList>

#include "editing/operatordialogs.h"

/// Answers the program's dialogs in place of a person and records what was asked.
class FakeDialogs : public OperatorDialogs {
public:
    bool confirmAnswer = true;
    std::optional<QString> fileAnswer;
    std::optional<QString> weekdaysAnswer;
    std::optional<QString> zonesAnswer;

    /// One entry per dialog shown: "confirm", "error", "file", "weekdays" or "zones".
    QStringList shown;
    QString lastTitle;
    QString lastText;
    FileDialogSettings lastFileDialog;

    bool Confirm(QWidget *, const QString &title, const QString &text) override {
        record(QStringLiteral("confirm"), title, text);
        return confirmAnswer;
    }
    void ReportError(QWidget *, const QString &title, const QString &text) override {
        record(QStringLiteral("error"), title, text);
    }
    std::optional<QString> ChooseFile(QWidget *, const FileDialogSettings &settings) override {
        record(QStringLiteral("file"), settings.title, {});
        lastFileDialog = settings;
        return fileAnswer;
    }
    std::optional<QString> PickWeekdays(QWidget *, const QString &cellText) override {
        record(QStringLiteral("weekdays"), {}, cellText);
        return weekdaysAnswer;
    }
    std::optional<QString> PickZones(QWidget *, const QString &cellText) override {
        record(QStringLiteral("zones"), {}, cellText);
        return zonesAnswer;
    }

private:
    void record(const QString &kind, const QString &title, const QString &text) {
        shown.append(kind);
        lastTitle = title;
        lastText = text;
    }
};
