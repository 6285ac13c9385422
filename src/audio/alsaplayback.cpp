#include "alsaplayback.h"

#include <alsa/asoundlib.h>

#include <QLoggingCategory>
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

std::unique_ptr<AlsaPlayback> AlsaPlayback::open(int sampleRate, int latencyMs, QString *error) {
    snd_lib_error_set_handler(&logAlsaComplaint);
    snd_pcm_t *pcm = nullptr;
    int result = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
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
    return std::unique_ptr<AlsaPlayback>(new AlsaPlayback(pcm, int(period > 0 ? period : 480)));
}

AlsaPlayback::~AlsaPlayback() { snd_pcm_close(m_pcm); }

bool AlsaPlayback::write(const float *frames, int count) {
    while (count > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, frames, snd_pcm_uframes_t(count));
        if (written >= 0) {
            frames += 2 * written;
            count -= int(written);
            continue;
        }
        if (written == -EPIPE) ++m_underruns;
        // Recovers from an underrun or a suspend; anything else is a device that is gone.
        if (snd_pcm_recover(m_pcm, int(written), 1) < 0) return false;
    }
    return true;
}

std::int64_t AlsaPlayback::delayFrames() {
    snd_pcm_sframes_t delay = 0;
    return snd_pcm_delay(m_pcm, &delay) < 0 ? 0 : std::int64_t(delay);
}

void AlsaPlayback::pause() { snd_pcm_drop(m_pcm); }

bool AlsaPlayback::resume() { return snd_pcm_prepare(m_pcm) >= 0; }
