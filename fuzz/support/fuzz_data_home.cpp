#include "support/fuzz_data_home.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/fuzz_check.h"
#include "utils/fileUtils/app_dirs_manager.h"

namespace {

std::filesystem::path temporary_parent()
{
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
    return "/tmp";
}

}  // namespace

FuzzDataHome& FuzzDataHome::get()
{
    // Never destroyed; the folder goes at exit through std::atexit below.
    static FuzzDataHome* home = new FuzzDataHome;
    return *home;
}

FuzzDataHome::FuzzDataHome()
{
    std::string pattern = (temporary_parent() / "scrivora-fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fuzz_fail(__FILE__, __LINE__, "cannot make a temporary folder");
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    data_dir_ = std::filesystem::path(app_file_manager.user_data_dir());
    std::filesystem::create_directories(data_dir_);
    FUZZ_CHECK(data_dir_.string().rfind(root_.string(), 0) == 0, "the store's directory is outside the fuzz folder");
    static const std::filesystem::path* to_remove = &root_;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*to_remove, ignored);
    });
}

void FuzzDataHome::write(const std::string& name, const std::string& bytes) const
{
    // A new file in its place, as a copy from elsewhere would be: the
    // program tells a file changed under it by its stamp, of which the
    // coarse modification time alone may not move between two writes.
    const std::filesystem::path path = data_dir_ / name;
    const std::filesystem::path written = data_dir_ / (name + ".writing");
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    FUZZ_CHECK(out.good(), "cannot write " + name);
    std::error_code ec;
    std::filesystem::rename(written, path, ec);
    FUZZ_CHECK(!ec, "cannot put " + name + " in place: " + ec.message());
}

void FuzzDataHome::remove(const std::string& name) const
{
    std::error_code ignored;
    std::filesystem::remove(data_dir_ / name, ignored);
}

std::optional<std::string> FuzzDataHome::read(const std::string& name) const
{
    std::ifstream in(data_dir_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
