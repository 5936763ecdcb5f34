#include "utils/fileUtils/atomic_file.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include "utils/fileUtils/utf8_path.h"

namespace {

QString qt_path(const std::filesystem::path& path) { return QString::fromStdString(utf8_from_path(path)); }

}  // namespace

FileBytes read_whole_file(const std::filesystem::path& path)
{
    QFile file(qt_path(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {false, {}, file.errorString().toStdString()};
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {false, {}, file.errorString().toStdString()};
    }
    return {true, content.toStdString(), {}};
}

std::string write_file_atomically(const std::filesystem::path& path, const std::string& bytes)
{
    // QSaveFile writes to a temporary file beside the target, syncs it and
    // renames it over the target on commit; cancelled or failed, it removes
    // the temporary file and leaves the target alone.
    QSaveFile file(qt_path(path));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString().toStdString();
    }
#ifndef _WIN32
    // The owner's alone, whatever the umask or an earlier file's mode: the
    // temporary file carries the mode over the rename.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return error;
    }
#endif
    const qint64 written = file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (written != static_cast<qint64>(bytes.size())) {
        std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString().toStdString();
    }
    return {};
}
