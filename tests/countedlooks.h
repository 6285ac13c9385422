#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "schedule/filefollower.h"

/// The looks of a program's file followers at their files, counted on the followers' threads,
/// so that a test waits for a look to be done rather than for a time.
class CountedLooks {
public:
    /// The look to give the followers: stat(2), counted.
    FileFollower::Look look() const {
        return [counts = m_counts](const QString &path) {
            const FileFollower::Signature signature = FileFollower::signatureOf(path);
            std::lock_guard lock(counts->mutex);
            ++counts->byPath[path];
            return signature;
        };
    }

    int at(const QString &path) const {
        std::lock_guard lock(m_counts->mutex);
        return m_counts->byPath[path];
    }

    /// Lets the clock's seconds pass (`tick`) until the follower of `path` has looked at it
    /// three times, each look seen done before the next is waited for: two that agree would tell
    /// of any change, and the third comes after what the second told was sent. What was sent is
    /// then delivered.
    bool settle(const QString &path, const std::function<void()> &tick) const {
        for (int look = 0; look < 3; ++look) {
            const int before = at(path);
            if (!QTest::qWaitFor([&] {
                    tick();
                    return at(path) > before;
                })) {
                return false;
            }
        }
        QCoreApplication::processEvents();
        return true;
    }

private:
    struct Counts {
        std::mutex mutex;
        std::map<QString, int> byPath;
    };
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};
