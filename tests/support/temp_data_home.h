// A fresh, empty per-user data home for one test.
//
// While a TempDataHome lives, XDG_DATA_HOME points at a new temporary folder,
// so the program's data store (`app_file_manager`) reads and writes there and
// never in the real home. The destructor restores the variable as it was
// (or unsets it) and removes the folder.
//
// Make it before starting threads that use the store, and let it die after
// they have ended: changing the environment is not thread-safe.
//
//   class MyTest : public DataHomeTest {};
//   TEST_F(MyTest, X) { ...; EXPECT_TRUE(exists(data_dir() / "from.json")); }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    // The folder XDG_DATA_HOME points at.
    const std::filesystem::path& root() const { return root_; }
    // Where the program's store keeps its files: root()/ScrivoraClient/10.
    // Not created here; the store creates it on first use.
    std::filesystem::path data_dir() const;

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

// A gtest fixture that gives every test its own TempDataHome.
class DataHomeTest : public ::testing::Test {
protected:
    std::filesystem::path data_dir() const { return data_home_.data_dir(); }
    // Writes `bytes` as data_dir()/name, creating the folder; the ledger's
    // list (sentledger.json) goes without the journal of changes beside it.
    void write_data_file(const std::string& name, const std::string& bytes) const;
    // Writes `bytes` as data_dir()/name and nothing else.
    void replace_data_file(const std::string& name, const std::string& bytes) const;
    // The bytes of data_dir()/name, or nothing when it does not exist.
    std::optional<std::string> read_data_file(const std::string& name) const;

    TempDataHome data_home_;
};
