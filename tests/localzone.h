#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

/// The program's local time zone for one test: TZ set for as long as it lives.
class LocalZone {
public:
    explicit LocalZone(const QByteArray &zone) : m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        if (m_old.isEmpty()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_old);
        }
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray m_old;
};
