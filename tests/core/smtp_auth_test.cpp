/*
 * Checks the text side of SMTP login without a connection: which mechanisms to try after the
 * server's EHLO reply, and the exact strings sent for CRAM-MD5 and PLAIN.
 */
#include <gtest/gtest.h>

#include "utils/sendEmail/smtp_auth.h"

TEST(AuthOffer, OurMechanismsInPreferenceOrderAmongThoseOffered)
{
    using M = AuthMechanism;
    struct Case {
        std::vector<std::string> ehlo;
        bool advertised;
        std::vector<M> to_try;
    };
    // The result follows our order, not the server's: "LOGIN PLAIN" gives Plain, then Login, once
    // each although two lines offer them. Case does not matter, and an offer of unknown mechanisms
    // still counts as advertised.
    const std::vector<Case> cases{
        {{"smtp.qq.com", "PIPELINING", "AUTH LOGIN PLAIN", "AUTH=LOGIN PLAIN", "8BITMIME"}, true, {M::Plain, M::Login}},
        {{"x", "AUTH CRAM-MD5 LOGIN PLAIN"}, true, {M::CramMd5, M::Plain, M::Login}},
        {{"x", "auth login cram-md5"}, true, {M::CramMd5, M::Login}},
        {{"x", "AUTH=PLAIN"}, true, {M::Plain}},
        {{"x", "AUTH XOAUTH2 GSSAPI"}, true, {}},
        {{"x", "8BITMIME", "AUTHENTICATE PLAIN"}, false, {}},
        {{"AUTH PLAIN"}, false, {}},  // the first line is the server's name
        {{}, false, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const AuthOffer offer = parse_auth_offer(cases[i].ehlo);
        EXPECT_EQ(offer.advertised, cases[i].advertised);
        EXPECT_EQ(offer.to_try, cases[i].to_try);
    }
}

TEST(AuthResponses, CramMd5AsInRfc2195AndPlainInitialResponse)
{
    EXPECT_EQ(cram_md5_response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    // Decoded, this is NUL, tim, NUL, pw: the empty first field is the authorization identity.
    EXPECT_EQ(plain_response("tim", "pw"), "AHRpbQBwdw==");
    EXPECT_EQ(from_base64("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
              "<1896.697170952@postoffice.reston.mci.net>");
    EXPECT_EQ(from_base64("not base64!"), std::nullopt);
}
