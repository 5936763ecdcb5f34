/*
 * Keeps a test's files in one private folder and makes repeatable contents for them, with a hash
 * to compare against what arrived elsewhere.
 */
#include "support/work_files.h"

#include <QCryptographicHash>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

WorkFiles::WorkFiles()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/scrivora-work.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
}

WorkFiles::~WorkFiles()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string WorkFiles::path(const std::string& name) const { return dir_ + "/" + name; }

std::string WorkFiles::make(const std::string& name, const std::string& bytes)
{
    const std::string full = path(name);
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
}

std::string WorkFiles::make_of_size(const std::string& name, size_t size)
{
    // The size is also the seed: two files of 100 bytes are identical, while one of 101 gets
    // another sequence.
    return make(name, pseudo_random_bytes(size, static_cast<unsigned>(size)));
}

std::string pseudo_random_bytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // Each draw gives one byte, its lowest eight bits.
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

std::string sha256_hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}
