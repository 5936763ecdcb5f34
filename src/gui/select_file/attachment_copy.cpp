#include "gui/select_file/attachment_copy.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <string_view>

#include "utils/fileUtils/utf8_path.h"
#include "utils/sendEmail/mail_address.h"
#include "utils/text.h"

namespace {

bool is_control_at(std::string_view text, size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        return next >= 0x80 && next <= 0x9F;
    }
    return false;
}

// Characters Windows refuses in a file name besides the separators and
// control characters; other platforms refuse only "/" and NUL.
constexpr std::string_view kPlatformForbidden =
#ifdef _WIN32
    "<>:\"|?*";
#else
    "";
#endif

}  // namespace

Status check_attachment_title(const std::string& email_title)
{
    const auto refused = [&](const std::string& why) -> Status {
        return fail("mail subject \"" + escape_controls(email_title) + "\" cannot name the attachment: " + why);
    };
    for (size_t i = 0; i < email_title.size(); ++i) {
        if (is_control_at(email_title, i)) return refused("it holds a control character");
    }
    if (email_title.find_first_of("/\\") != std::string::npos) return refused("it holds a path separator");
    // With the separators refused, a ".." component can only be the whole title.
    if (email_title == "..") return refused("it is a \"..\" component");
    const size_t forbidden = email_title.find_first_of(kPlatformForbidden);
    if (forbidden != std::string::npos) {
        return refused("it holds \"" + email_title.substr(forbidden, 1) + "\", which a file name cannot hold");
    }
    return {};
}

std::string attachment_file_name(const std::string& email_title)
{
    if (const Status usable = check_attachment_title(email_title); !usable) throw std::runtime_error(usable.error());
    return email_title + ".docx";
}

std::string path_in_folder(const std::filesystem::path& folder, const std::string& name)
{
    const std::u8string text = (folder / path_from_utf8(name)).generic_u8string();
    return std::string(text.begin(), text.end());
}

void copy_replacing_keeping_times(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Read before copying: reading the source may move its access time.
    const QString source = QString::fromStdString(utf8_from_path(from));
    const QFileInfo source_info(source);
    const QDateTime modified = source_info.fileTime(QFileDevice::FileModificationTime);
    const QDateTime accessed = source_info.fileTime(QFileDevice::FileAccessTime);

    // A link at the target name would take the copy wherever it points,
    // outside the work file's folder; such a name is not ours to replace.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(to, ec))) {
        throw std::runtime_error("\"" + utf8_from_path(to) + "\" is a link, not a file to replace");
    }
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);

    QFile copy(QString::fromStdString(utf8_from_path(to)));
    // POSIX lets the owner set the times through a read-only handle, which
    // also serves a copy of a read-only source; Windows wants a handle that
    // may write attributes.
#ifdef _WIN32
    const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::ExistingOnly;
#else
    const QIODevice::OpenMode mode = QIODevice::ReadOnly;
#endif
    if (!copy.open(mode) || !copy.setFileTime(modified, QFileDevice::FileModificationTime) ||
        !copy.setFileTime(accessed, QFileDevice::FileAccessTime)) {
        throw std::runtime_error("cannot keep the times of \"" + utf8_from_path(from) + "\" on \"" +
                                 utf8_from_path(to) + "\": " + copy.errorString().toStdString());
    }
}
