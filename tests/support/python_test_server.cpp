/*
 * Runs a Python script from the test support folder as a child process and learns its port from
 * the first line it prints. The constructor makes a temporary folder, start launches the script,
 * and stop ends the process before it deletes the folder.
 */
#include "support/python_test_server.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/child_process.h"

PythonTestServer::PythonTestServer(const std::string& folder_prefix)
{
    std::string pattern = "/tmp/" + folder_prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
}

PythonTestServer::~PythonTestServer() { stop(); }

void PythonTestServer::start(const std::string& script, const std::vector<std::string>& args)
{
    // -I: Debian's interpreter in isolated mode, deaf to PYTHONPATH and user sites.
    std::vector<std::string> argv{SCRIVORA_PYTHON3, "-I", std::string(SCRIVORA_TEST_SUPPORT_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = std::make_unique<ChildProcess>(argv);
    const auto line = process_->read_line(std::chrono::seconds(20));
    // rfind with position 0 tests only the start of the line; "PORT 8123" passes, and the text
    // from index 5 gives 8123.
    if (!line || line->rfind("PORT ", 0) != 0) {
        stop();
        throw std::runtime_error(script + " did not start");
    }
    port_ = std::stoi(line->substr(5));
}

void PythonTestServer::stop()
{
    if (process_) process_->stop();
    process_.reset();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }
}
