// A data directory of the fuzz run's own, so the program's store
// (`app_file_manager`) reads and writes there and never in the real home.
//
// XDG_DATA_HOME points at a fresh folder, in /dev/shm when the machine has
// it: every save syncs its file to disk, which a memory file system makes
// cheap. The folder is removed when the process ends normally; a crash
// leaves it for a look.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class FuzzDataHome {
public:
    // Made on the first call, before the store is first used.
    static FuzzDataHome& get();

    // Where the store keeps its files; it exists.
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // Puts `bytes` at data_dir()/name, bypassing the store.
    void write(const std::string& name, const std::string& bytes) const;
    void remove(const std::string& name) const;
    // The bytes of data_dir()/name, or nothing when there is no such file.
    std::optional<std::string> read(const std::string& name) const;

private:
    FuzzDataHome();

    std::filesystem::path root_;
    std::filesystem::path data_dir_;
};
