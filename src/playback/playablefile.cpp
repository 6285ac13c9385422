#include "playablefile.h"

#include "audio/spokentext.h"
#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

namespace PlayableFile {

std::optional<FileProblem> check(const QString &path, const Edition &edition) {
    if (!CellText::isTextFile(path)) return FileSource::check(path);
    if (edition.readsText) return SpokenText::check(path);
    std::optional<FileProblem> problem = FileSource::check(path);
    // A text that happens to decode (libsndfile reads some headerless files) is still no music.
    if (!problem) problem = FileProblem::of(FileProblem::Kind::NotAudio);
    if (problem->kind == FileProblem::Kind::NotAudio) {
        problem->text += u"（精简版不朗读文本文件，要朗读请用完整版）"_s;
    }
    return problem;
}

}  // namespace PlayableFile
