#pragma once

#include <QStringList>

#include "editing/operatordialogs.h"

/// Answers the program's dialogs in place of a person and records what was asked.
class FakeDialogs : public OperatorDialogs {
public:
    bool confirmAnswer = true;
    UnsavedAnswer unsavedAnswer = UnsavedAnswer::Cancel;
    std::optional<QString> fileAnswer;
    std::optional<QString> weekdaysAnswer;
    std::optional<QString> zonesAnswer;

    /// One entry per dialog shown: "confirm", "unsaved", "error", "file", "weekdays" or
    /// "zones".
    QStringList shown;
    QString lastTitle;
    QString lastText;
    FileDialogSettings lastFileDialog;

    bool confirm(QWidget *, const QString &title, const QString &text) override {
        record(QStringLiteral("confirm"), title, text);
        return confirmAnswer;
    }
    UnsavedAnswer askUnsaved(QWidget *, const QString &text) override {
        record(QStringLiteral("unsaved"), {}, text);
        return unsavedAnswer;
    }
    void reportError(QWidget *, const QString &title, const QString &text) override {
        record(QStringLiteral("error"), title, text);
    }
    std::optional<QString> chooseFile(QWidget *, const FileDialogSettings &settings) override {
        record(QStringLiteral("file"), settings.title, {});
        lastFileDialog = settings;
        return fileAnswer;
    }
    std::optional<QString> pickWeekdays(QWidget *, const QString &cellText) override {
        record(QStringLiteral("weekdays"), {}, cellText);
        return weekdaysAnswer;
    }
    std::optional<QString> pickZones(QWidget *, const QString &cellText) override {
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
