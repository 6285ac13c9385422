#include "alsaplayback.h"

#include <alsa/asoundlib.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

// Off unless asked for: QT_LOGGING_RULES="quillmere.audio.alsa.debug=true".
Q_LOGGING_CATEGORY(lcAlsa, "quillmere.audio.alsa", QtWarningMsg)

// libasound prints its own complaints to stderr (ten lines on a machine without a sound card,
// at every try); they go to a debug category of their own instead. The error that matters is
// logged by the output with its reason.
void logAlsaComplaint(const char *file, int line, const char *function, int, const char *format,
                      ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    qCDebug(lcAlsa, "%s:%d (%s): %s", file, line, function, text);
}

}  // namespace

std::unique_ptr<PcmDevice> AlsaPlayback::open(int sampleRate, int latencyMs, QString *error) {
    snd_lib_error_set_handler(&logAlsaComplaint);
    snd_pcm_t *pcm = nullptr;
    int result = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result >= 0) {
        result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                    unsigned(sampleRate), 1, unsigned(latencyMs) * 1000);
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if (result >= 0) result = snd_pcm_get_params(pcm, &buffer, &period);
    if (result < 0) {
        *error = QString::fromUtf8(snd_strerror(result));
        if (pcm) snd_pcm_close(pcm);
        return nullptr;
    }
    const int periodFrames = int(period > 0 ? period : 480);
    return std::unique_ptr<PcmDevice>(
        new AlsaPlayback(pcm, std::max(int(buffer), periodFrames), periodFrames));
}

AlsaPlayback::~AlsaPlayback() { snd_pcm_close(m_pcm); }

bool AlsaPlayback::recover(int error) {
    if (error == -EPIPE) ++m_underruns;
    // An underrun or a suspend; anything else is a device that is gone.
    return snd_pcm_recover(m_pcm, error, 1) >= 0;
}

std::int64_t AlsaPlayback::roomFrames() {
    snd_pcm_sframes_t room = snd_pcm_avail_update(m_pcm);
    if (room < 0) {
        if (!recover(int(room))) return -1;
        room = snd_pcm_avail_update(m_pcm);
    }
    return room < 0 ? -1 : std::int64_t(room);
}

int AlsaPlayback::write(const float *frames, int count) {
    int written = 0;
    while (written < count) {
        const snd_pcm_sframes_t result =
            snd_pcm_writei(m_pcm, frames + 2 * written, snd_pcm_uframes_t(count - written));
        if (result >= 0) {
            written += int(result);
        } else if (result == -EAGAIN) {
            break;
        } else if (!recover(int(result))) {
            return -1;
        }
    }
    return written;
}

std::int64_t AlsaPlayback::delayFrames() {
    snd_pcm_sframes_t delay = 0;
    return snd_pcm_delay(m_pcm, &delay) < 0 ? 0 : std::int64_t(delay);
}

void AlsaPlayback::pause() { snd_pcm_drop(m_pcm); }

bool AlsaPlayback::resume() { return snd_pcm_prepare(m_pcm) >= 0; }
