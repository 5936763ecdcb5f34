// Throw-away certificates for the tests' TLS servers, made with the openssl
// command the first time they are asked for: in a fresh temporary folder of
// the process's own, or, when SCRIVORA_TEST_CERTIFICATES names a folder
// (scripts/test.sh gives one to the whole run), once in that folder for every
// test process of the run.
#pragma once

#include <string>

struct TestCertificates {
    std::string dir;
    std::string ca_cert;      // the CA the client is told to trust
    std::string server_cert;  // signed by that CA for 127.0.0.1 and localhost
    std::string server_key;
    std::string other_ca_cert;        // a CA the client does not trust
    std::string foreign_server_cert;  // for 127.0.0.1 and localhost, signed by the other CA
    std::string foreign_server_key;
    std::string wrong_host_cert;  // signed by the trusted CA, but for another host name
    std::string wrong_host_key;
    // Signed by the trusted CA with the subjectAltName wrong-name.invalid
    // and the common name localhost.
    std::string common_name_only_cert;
    std::string common_name_only_key;
    // Signed by the trusted CA for 127.0.0.1 and localhost, but expired.
    std::string expired_server_cert;
    std::string expired_server_key;
};

// Made once per test process; aborts the test program when openssl fails.
const TestCertificates& test_certificates();
