#pragma once

#include <sndfile.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <numbers>
#include <vector>

// Test sounds written by the tests themselves with libsndfile: a sine or a constant level on
// each channel, in any format libsndfile writes (MP3 included).
struct Tone {
    int sampleRate = 48000;
    int channels = 2;
    double seconds = 0.1;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    double frequency = 0.0;          // 0 gives a constant level
    float levels[2] = {0.5f, 0.5f};  // per channel: the constant, or the sine's amplitude
    bool variableBitRate = false;    // MP3 only
    bool id3Tag = false;             // MP3 only: an ID3v2 tag in front, as taggers write it

    int frames() const { return static_cast<int>(std::lround(seconds * sampleRate)); }

    // Writes the tone to `path`; false when libsndfile refuses.
    bool writeTo(const QString &path) const {
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = channels;
        info.format = format;
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!file) return false;
        if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
            int mode = variableBitRate ? SF_BITRATE_MODE_VARIABLE : SF_BITRATE_MODE_CONSTANT;
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        }
        std::vector<float> samples(static_cast<std::size_t>(frames()) * channels);
        for (int i = 0; i < frames(); ++i) {
            for (int c = 0; c < channels; ++c) {
                const double phase = 2 * std::numbers::pi * frequency * i / sampleRate;
                samples[std::size_t(i) * channels + c] =
                    frequency > 0 ? float(levels[c] * std::sin(phase)) : levels[c];
            }
        }
        const bool written = sf_writef_float(file, samples.data(), frames()) == frames();
        sf_close(file);
        return written && (!id3Tag || prependId3Tag(path));
    }

    static bool prependId3Tag(const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) return false;
        const QByteArray audio = file.readAll();
        const QByteArray title = QByteArray("\0Bell", 5);
        QByteArray frame = "TIT2" + QByteArray(4, '\0') + QByteArray(2, '\0') + title;
        qToBigEndian<quint32>(quint32(title.size()), frame.data() + 4);
        const QByteArray body = frame + QByteArray(1000, '\0');  // padding, as taggers leave
        const quint32 n = quint32(body.size());
        const char size[4] = {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f),
                              char(n & 0x7f)};
        const QByteArray tag = QByteArray("ID3\x03\x00\x00", 6) + QByteArray(size, 4) + body;
        file.seek(0);
        return file.write(tag + audio) == tag.size() + audio.size();
    }
};
