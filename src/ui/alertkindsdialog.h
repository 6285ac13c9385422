#pragma once

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

#include "schedule/alertkinds.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

/// "编辑紧急广播": the alert kinds in a list, and the one selected in the fields beside it: its
/// name, what sounds (a tone, a text read aloud or a music file), on which zones, and until
/// ended or a number of times. The list's problem (`AlertKinds::problemOf`) is said below it,
/// and "保存" is greyed while there is one, so only a list that can be saved comes back.
class AlertKindsDialog : public QDialog {
    Q_OBJECT

public:
    /// `fileProblem`: why the kinds file could not be read, said at the top; empty when it
    /// could. `chooseFile` opens the music file dialog: the path, or nothing when cancelled.
    /// Without `zones` (a program on one stream) each kind keeps its zones, and none are shown.
    AlertKindsDialog(const QList<AlertKind> &kinds, const QString &fileProblem,
                     std::function<std::optional<QString>()> chooseFile, bool zones,
                     QWidget *parent = nullptr);

    /// The kinds as edited.
    QList<AlertKind> kinds() const { return m_kinds; }
    /// The list's problem as said below it; empty when it can be saved.
    QString problem() const;

private:
    void showKind(int row);
    /// The fields into the selected kind.
    void takeFields();
    void addKind();
    void removeKind();
    void showProblem();
    static QString itemText(const AlertKind &kind);

    QList<AlertKind> m_kinds;
    std::function<std::optional<QString>()> m_chooseFile;
    bool m_showing = false;  // fields being filled from a kind: no edit to take
    QListWidget *m_list;
    QPushButton *m_remove;
    QWidget *m_fields;
    QLineEdit *m_name;
    QRadioButton *m_tone;
    QRadioButton *m_text;
    QRadioButton *m_file;
    QStackedWidget *m_what;
    QComboBox *m_toneChoice;
    QPlainTextEdit *m_words;
    QLineEdit *m_path;
    QComboBox *m_zones;
    QRadioButton *m_untilEnded;
    QRadioButton *m_counted;
    QSpinBox *m_plays;
    QLabel *m_problem;
    QPushButton *m_save;
};
