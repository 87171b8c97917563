/*
 * Runs ffmpeg as a child process and turns a timeout, a crash or a non-zero exit into a text with
 * its error output where there is one.
 */
#include "doubles/Ffmpeg.h"

#include <QProcess>

namespace kivo::test {

std::string runFfmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    if (!ffmpeg.waitForFinished(600000)) return "ffmpeg did not finish";
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return "ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString();
    return {};
}

}  // namespace kivo::test
