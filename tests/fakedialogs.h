#pragma once

#include <QStringList>
#include <functional>
#include <map>

#include "editing/operatordialogs.h"

/// Answers the program's dialogs in place of a person and records what was asked.
class FakeDialogs : public OperatorDialogs {
public:
    bool confirmAnswer = true;
    UnsavedAnswer unsavedAnswer = UnsavedAnswer::Cancel;
    std::optional<QString> fileAnswer;
    std::optional<QString> weekdaysAnswer;
    std::optional<QString> zonesAnswer;

    /// One entry per dialog shown: "confirm", "unsaved", "error", "file problem", "file",
    /// "weekdays" or "zones".
    QStringList shown;
    QString lastTitle;
    QString lastText;
    FileDialogSettings lastFileDialog;

    /// Runs while a question is open, as a person takes their time to answer.
    std::function<void()> whileConfirming;

    bool confirm(QWidget *, const QString &title, const QString &text) override {
        record(QStringLiteral("confirm"), title, text);
        if (whileConfirming) whileConfirming();
        return confirmAnswer;
    }
    UnsavedAnswer askUnsaved(QWidget *, const QString &text) override {
        record(QStringLiteral("unsaved"), {}, text);
        return unsavedAnswer;
    }
    void reportError(QWidget *, const QString &title, const QString &text) override {
        record(QStringLiteral("error"), title, text);
    }
    /// The text each file's problem box shows now, by path; closed boxes are taken out.
    std::map<QString, QString> fileProblems;
    void showFileProblem(QWidget *, const QString &path, const QString &title,
                         const QString &text) override {
        if (text.isEmpty()) {
            fileProblems.erase(path);
            return;
        }
        record(QStringLiteral("file problem"), title, text);
        fileProblems[path] = text;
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
