#pragma once

#include <QList>
#include <QString>

#include "schedule/alertkinds.h"

/// What sounds an alert: on the audio engine in a program (EngineAlertSound), a fake in tests.
/// Every call returns at once.
class AlertSound {
public:
    enum class State {
        Silent,    ///< nothing started, or stopped
        Sounding,  ///< started, or about to be heard
        Finished,  ///< a kind with a set number of plays has played them
        Failed,    ///< could not sound: see failure()
    };

    virtual ~AlertSound() = default;
    /// Makes ready ahead what the kinds sound (a text is read into memory), so that a start is
    /// heard at once. Called whenever the kinds change.
    virtual void prepare(const QList<AlertKind> &kinds) = 0;
    /// Sounds the kind now on its zones, replacing whatever alert sounds.
    virtual void start(const AlertKind &kind) = 0;
    virtual void stop() = 0;
    virtual State state() = 0;
    /// Why it failed, in the operator's words.
    virtual QString failure() = 0;
};
