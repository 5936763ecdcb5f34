/*
 * Builds two certificate authorities and four server certificates by running openssl, and hands
 * out their paths as one shared struct. The authorities come first, because each leaf is signed
 * with the key file its authority left in the folder. An openssl command that fails ends the
 * process, so a caller never gets a partly filled set. The folder is removed at normal process
 * exit.
 */
#include "support/test_certificates.h"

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
// `cn` (the leaf's own name when empty).
void make_leaf(const std::string& dir, const std::string& ca, const std::string& leaf, const std::string& san,
               const std::string& cn = {})
{
    // The extensions go through a file at signing time, since `openssl x509 -req` does not copy
    // them from the request by default.
    const std::string ext = dir + "/" + leaf + ".ext";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(ext) << "basicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName="
                       << san << "\n";
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + (cn.empty() ? leaf : cn) +
        "'"
        " -keyout '" +
        dir + "/" + leaf + ".key' -out '" + dir + "/" + leaf + ".csr'");
    // -CAcreateserial makes the authority's serial file if it is missing and later signings count
    // on from it, so the three leaves of "trusted" get different serial numbers.
    run("openssl x509 -req -days 30 -in '" + dir + "/" + leaf +
        ".csr'"
        " -CA '" +
        dir + "/" + ca + "-ca.pem' -CAkey '" + dir + "/" + ca +
        "-ca.key' -CAcreateserial"
        " -extfile '" +
        ext + "' -out '" + dir + "/" + leaf + ".pem'");
}

TestCertificates make_all()
{
    char pattern[] = "/tmp/scrivora-certs.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        std::fprintf(stderr, "test certificates: cannot make a temporary folder\n");
        std::abort();
    }
    const std::string dir = made;
    make_ca(dir, "trusted");
    make_ca(dir, "other");
    make_leaf(dir, "trusted", "server", "IP:127.0.0.1,DNS:localhost");
    make_leaf(dir, "other", "foreign", "IP:127.0.0.1,DNS:localhost");
    make_leaf(dir, "trusted", "wronghost", "DNS:mail.example.invalid");
    // Right by its common name only, which a certificate with DNS names does
    // not speak for.
    make_leaf(dir, "trusted", "cnonly", "DNS:wrong-name.invalid", "localhost");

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
    return c;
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
    static const TestCertificates certs = make_all();
    // Built after `certs` and so destroyed before it; paths from the struct must not be used once
    // static destruction has begun.
    static const Cleanup cleanup{certs.dir};
    return certs;
}
