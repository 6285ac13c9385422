#pragma once

#include <QStringList>

#include "playback/alertsound.h"

/// An alert sound that writes down what it was asked ("prepare 3", "start 火警疏散 alarm",
/// "stop"); the test says when it finished or failed.
class FakeAlertSound : public AlertSound {
public:
    void prepare(const QList<AlertKind> &kinds) override {
        calls.append(QStringLiteral("prepare %1").arg(kinds.size()));
    }
    void start(const AlertKind &kind) override {
        calls.append(QStringLiteral("start %1 %2").arg(kind.name, kind.what.left(5)));
        now = State::Sounding;
    }
    void stop() override {
        calls.append(QStringLiteral("stop"));
        now = State::Silent;
    }
    State state() override { return now; }
    QString failure() override { return QStringLiteral("找不到文件"); }

    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    State now = State::Silent;
};
