#include "support/test_certificates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

void run(const std::string& command)
{
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0) {
        std::fprintf(stderr, "test certificates: command failed: %s\n", command.c_str());
        // Aborting skips static destructors, so the folder stays behind and the printed command
        // can be run again by hand to see openssl's own message.
        std::abort();
    }
}

// A CA with its own key, valid for a day's worth of tests and more.
void make_ca(const std::string& dir, const std::string& name)
{
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj '/CN=" + name +
        " Test CA'"
        " -keyout '" +
        dir + "/" + name + "-ca.key' -out '" + dir + "/" + name +
        "-ca.pem'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

// A certificate for `leaf` with the subjectAltName `san` and the common name
// `cn` (the leaf's own name when empty), valid for `days` from now (with
// -1, it ended a day before it began: expired).
void make_leaf(const std::string& dir, const std::string& ca, const std::string& leaf, const std::string& san,
               const std::string& cn = {}, int days = 30)
{
    const std::string ext = dir + "/" + leaf + ".ext";
    std::ofstream(ext) << "basicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName="
                       << san << "\n";
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + (cn.empty() ? leaf : cn) +
        "'"
        " -keyout '" +
        dir + "/" + leaf + ".key' -out '" + dir + "/" + leaf + ".csr'");
    run("openssl x509 -req -days " + std::to_string(days) + " -in '" + dir + "/" + leaf +
        ".csr'"
        " -CA '" +
        dir + "/" + ca + "-ca.pem' -CAkey '" + dir + "/" + ca +
        "-ca.key' -CAcreateserial"
        " -extfile '" +
        ext + "' -out '" + dir + "/" + leaf + ".pem'");
}

void make_all_in(const std::string& dir)
{
    make_ca(dir, "trusted");
    make_ca(dir, "other");
    make_leaf(dir, "trusted", "server", "IP:127.0.0.1,DNS:localhost");
    make_leaf(dir, "other", "foreign", "IP:127.0.0.1,DNS:localhost");
    make_leaf(dir, "trusted", "wronghost", "DNS:mail.example.invalid");
    // Right by its common name only, which a certificate with DNS names does
    // not speak for.
    make_leaf(dir, "trusted", "cnonly", "DNS:wrong-name.invalid", "localhost");
    make_leaf(dir, "trusted", "expired", "IP:127.0.0.1,DNS:localhost", {}, -1);
}

TestCertificates named_in(const std::string& dir)
{
    TestCertificates c;
    c.dir = dir;
    c.ca_cert = dir + "/trusted-ca.pem";
    c.server_cert = dir + "/server.pem";
    c.server_key = dir + "/server.key";
    c.other_ca_cert = dir + "/other-ca.pem";
    c.foreign_server_cert = dir + "/foreign.pem";
    c.foreign_server_key = dir + "/foreign.key";
    c.wrong_host_cert = dir + "/wronghost.pem";
    c.wrong_host_key = dir + "/wronghost.key";
    c.common_name_only_cert = dir + "/cnonly.pem";
    c.common_name_only_key = dir + "/cnonly.key";
    c.expired_server_cert = dir + "/expired.pem";
    c.expired_server_key = dir + "/expired.key";
    return c;
}

// A fresh folder of this process's own, removed when the process ends.
std::string fresh_folder()
{
    char pattern[] = "/tmp/scrivora-certs.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        std::fprintf(stderr, "test certificates: cannot make a temporary folder\n");
        std::abort();
    }
    make_all_in(made);
    return made;
}

// The folder the test run shares: made by the first test process that
// asks, under a lock, so the processes ctest starts side by side wait for
// it instead of each running openssl ten times (a third of a second a test).
std::string shared_folder(const std::string& dir)
{
    const std::string lock_path = dir + "/.lock";
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        std::fprintf(stderr, "test certificates: cannot lock %s\n", lock_path.c_str());
        std::abort();
    }
    const std::string complete = dir + "/complete";
    // (A folder made before the expired certificate was one of them lacks it.)
    if (!std::filesystem::exists(complete) || !std::filesystem::exists(dir + "/expired.pem")) {
        make_all_in(dir);
        std::ofstream(complete) << "made\n";
    }
    ::close(lock);  // also lets the lock go
    return dir;
}

struct Cleanup {
    std::string dir;
    ~Cleanup()
    {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

const TestCertificates& test_certificates()
{
    static const char* shared = std::getenv("SCRIVORA_TEST_CERTIFICATES");
    static const bool is_shared = shared != nullptr && *shared != '\0';
    static const TestCertificates certs = named_in(is_shared ? shared_folder(shared) : fresh_folder());
    static const Cleanup cleanup{is_shared ? std::string() : certs.dir};
    return certs;
}
