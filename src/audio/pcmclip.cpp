/*
 * Plays an in-memory clip as stereo frames, looping it a set number of times or without end.
 * Stereo samples are copied straight across; mono samples are doubled.
 */
#include "pcmclip.h"

#include <algorithm>

ClipSource::ClipSource(std::shared_ptr<const PcmClip> clip, int plays)
    : m_clip(std::move(clip)), m_playsLeft(plays == -1 ? -1 : std::max(plays, 1)) {}

StereoSource::ReadResult ClipSource::read(float *out, int maxFrames) {
    const qint64 length = m_clip->frames();
    int done = 0;
    while (done < maxFrames && length > 0 && m_playsLeft != 0) {
        // Each pass copies up to the clip's end. With length 100, position 90 and 30 frames
        // wanted, it copies 10, wraps to 0, then copies 20.
        const int frames = int(std::min<qint64>(maxFrames - done, length - m_position));
        const float *from = m_clip->samples.data() + m_position * m_clip->channels;
        float *to = out + 2 * done;
        if (m_clip->channels == 1) {
            for (int frame = 0; frame < frames; ++frame)
                to[2 * frame] = to[2 * frame + 1] = from[frame];
        } else {
            std::copy(from, from + 2 * frames, to);
        }
        done += frames;
        m_position += frames;
        if (m_position == length) {
            m_position = 0;
            if (m_playsLeft > 0) --m_playsLeft;
        }
    }
    // An empty clip reports Ended at once with zero frames.
    const bool ended = length == 0 || m_playsLeft == 0;
    return {done, ended ? Status::Ended : Status::Data};
}
