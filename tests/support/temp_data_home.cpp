#include "support/temp_data_home.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "utils/fileUtils/app_dirs_manager.h"

TempDataHome::TempDataHome()
{
    char pattern[] = "/tmp/scrivora-data-home.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        std::fprintf(stderr, "temp data home: cannot make a temporary folder\n");
        std::abort();
    }
    root_ = made;
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
}

TempDataHome::~TempDataHome()
{
    if (previous_) {
        setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempDataHome::data_dir() const { return root_ / app_data::app_name / app_data::app_version; }

void DataHomeTest::write_data_file(const std::string& name, const std::string& bytes) const
{
    replace_data_file(name, bytes);
    // The ledger a test writes is the whole ledger: the program keeps its
    // changes in the journal beside the list, which would change it again.
    if (name == "sentledger.json") std::filesystem::remove(data_dir() / "sentledger.journal");
}

void DataHomeTest::replace_data_file(const std::string& name, const std::string& bytes) const
{
    std::filesystem::create_directories(data_dir());
    // A new file in its place, as a copy from elsewhere would be: the
    // program tells a file changed under it by its stamp, of which the
    // coarse modification time alone may not move between two writes.
    const std::filesystem::path written = data_dir() / (name + ".writing");
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::filesystem::rename(written, data_dir() / name);
}

std::optional<std::string> DataHomeTest::read_data_file(const std::string& name) const
{
    std::ifstream in(data_dir() / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
