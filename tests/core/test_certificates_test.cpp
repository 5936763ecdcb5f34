#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_certificates.h"

TEST(TestCertificates, ServerCertificateVerifiesAgainstItsCaOnly)
{
    const auto& c = test_certificates();
    ASSERT_TRUE(std::filesystem::exists(c.server_cert));
    const auto verify = [](const std::string& ca, const std::string& cert) {
        const std::string cmd = "openssl verify -CAfile '" + ca + "' '" + cert + "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    EXPECT_TRUE(verify(c.ca_cert, c.server_cert));
    EXPECT_TRUE(verify(c.ca_cert, c.wrong_host_cert));
    EXPECT_TRUE(verify(c.ca_cert, c.common_name_only_cert));
    EXPECT_FALSE(verify(c.ca_cert, c.foreign_server_cert));
    EXPECT_TRUE(verify(c.other_ca_cert, c.foreign_server_cert));
}
