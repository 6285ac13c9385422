#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

class AudioEngine;
class OutputWorker;

/// Feeds an AudioEngine to the default audio output from a thread of its own. With no usable
/// device (none present, no sound server, a sink that fails or stops pulling) the engine runs
/// on at real-time pace into a null output, so ends of files and play counts keep their time;
/// it moves to a device as soon as one appears and follows changes of the default output.
/// Nothing is shown to the user; changes are logged.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    /// The device buffer: enough to ride out the output thread being held up for a while on a
    /// busy machine, at the price of about 50 ms more between a start and the sound. (Pull mode
    /// stalls below about 60-80 ms.)
    static constexpr int kBufferMs = 200;

    /// `engine` must outlive this object; nothing else may call its render().
    explicit AudioOutput(AudioEngine &engine, QObject *parent = nullptr);
    /// Stops the device and the output thread.
    ~AudioOutput() override;

    /// Starts the output thread, which opens the default device or the null output.
    void start();
    /// True while a device pulls the engine, false while the null output paces it.
    bool isUsingDevice() const;
    /// The device's description, or an empty text for the null output.
    QString outputName() const;

private:
    friend class OutputWorker;
    void setOutput(bool usingDevice, const QString &name);  // from the output thread

    QThread m_thread;
    OutputWorker *m_worker = nullptr;
    std::atomic<bool> m_usingDevice{false};
    mutable QMutex m_nameMutex;  // the GUI thread and the output thread; never the device pull
    QString m_name;
};
