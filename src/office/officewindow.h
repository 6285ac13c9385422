#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

#include "campus/campusmessages.h"

class CampusOffice;
class OperatorDialogs;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;

/// Where the schedules the office publishes come from.
struct PublishSources {
    /// The table on screen, as a schedule file's bytes.
    std::function<QByteArray()> table;
    /// The schedule folder: its templates and its calendar.
    QString folder;
    /// The name a schedule is published under unless the operator types another: what the
    /// office's own player follows.
    QString defaultName;
};

/// The "校园" window: every player of the campus in a table (online, where its sound goes, its
/// next bell, today, its schedule's version against the published one, its clock, its last
/// failure), commands to the selected or to every online player (the emergency broadcast's
/// start and end among them), the publication of the table
/// on screen or of a template as a named schedule, and the commands' answers. It shows what
/// the office keeps; the office talks to the broker.
class OfficeWindow : public QWidget {
    Q_OBJECT

public:
    /// A window on `office`, which outlives it.
    OfficeWindow(CampusOffice &office, PublishSources sources, OperatorDialogs &dialogs,
                 QWidget *parent = nullptr);
    ~OfficeWindow() override;

    /// The office of the schedule folder's campus file, on a link of its own to the broker,
    /// and a window on it that owns both. Null when the file cannot be used, which is told.
    static OfficeWindow *open(const QString &folder, PublishSources sources,
                              OperatorDialogs &dialogs, QWidget *parent);

    /// Sends a command of `kind` to the players chosen: those selected in the table, or every
    /// online one (asked first).
    void sendCommand(CampusCommand::Kind kind);
    /// "紧急广播…": sends the start of the alert named in the box (a kind of the players'; the
    /// built-in names are offered) to the players chosen, after one question.
    void startAlert();
    /// "结束紧急广播…": sends the end of the alert to the players chosen, after one question.
    void stopAlert();
    /// Publishes the schedule chosen under the name typed, after asking.
    void publish();

private:
    QStringList selectedKeys() const;
    /// Sends `command` to the players chosen. `what` names it in the question; `consequence`,
    /// when given, says what it does to them, and is asked about even for the players
    /// selected (otherwise only a command to every online player is asked about).
    void send(const CampusCommand &command, const QString &what, const QString &consequence);
    void showConnection();
    void showSummary();
    void showSites();
    /// The bytes of the schedule chosen, or nothing with the problem told.
    std::optional<QByteArray> chosenSchedule();

    CampusOffice &m_office;
    PublishSources m_sources;
    OperatorDialogs &m_dialogs;
    QLabel *m_connection;
    QLabel *m_summary;
    QTableView *m_players;
    QRadioButton *m_toSelected;
    QRadioButton *m_toAll;
    QComboBox *m_alertName;
    QComboBox *m_source;
    QLineEdit *m_name;
    QComboBox *m_sites;
    QCheckBox *m_withCalendar;
    QLabel *m_published;
    QTableView *m_answers;
};
