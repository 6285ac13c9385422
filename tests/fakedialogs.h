#pragma once

#include <QList>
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

    /// The answers of the alert chooser, one for each time it opens, then "cancel".
    QList<AlertChoice> alertChoices;
    /// What the chooser offered last time.
    QList<AlertOffer> lastOffers;
    /// The answers of the kinds dialog, one for each time it opens, then closed unsaved.
    QList<std::optional<QList<AlertKind>>> kindsAnswers;
    /// What the kinds dialog was opened on last time, and the problem it said.
    QList<AlertKind> lastKinds;
    QString lastKindsProblem;
    bool lastKindsZones = false;

    /// One entry per dialog shown: "confirm", "unsaved", "error", "file problem", "file",
    /// "weekdays", "zones", "alert" or "alert kinds".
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

    AlertChoice chooseAlert(QWidget *, const QList<AlertOffer> &offers) override {
        record(QStringLiteral("alert"), {}, {});
        lastOffers = offers;
        return alertChoices.isEmpty() ? AlertChoice{} : alertChoices.takeFirst();
    }
    std::optional<QList<AlertKind>> editAlertKinds(QWidget *, const QList<AlertKind> &kinds,
                                                   const QString &problem,
                                                   const FileDialogSettings &,
                                                   bool zones) override {
        record(QStringLiteral("alert kinds"), {}, problem);
        lastKindsZones = zones;
        lastKinds = kinds;
        lastKindsProblem = problem;
        return kindsAnswers.isEmpty() ? std::nullopt : kindsAnswers.takeFirst();
    }

private:
    void record(const QString &kind, const QString &title, const QString &text) {
        shown.append(kind);
        lastTitle = title;
        lastText = text;
    }
};
