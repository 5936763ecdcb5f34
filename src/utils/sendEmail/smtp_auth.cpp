/*
 * Turns an EHLO reply into the list of mechanisms that SmtpClient::login tries in turn, and the
 * credentials into the strings SmtpClient::authenticate sends. The functions keep no state and do
 * no I/O. A PLAIN response comes back already in base64, while a CRAM-MD5 answer still has to go
 * through base64_of.
 */
#include "utils/sendEmail/smtp_auth.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <sstream>

namespace {

QByteArray bytes_of(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Changes ASCII letters only, so the process's locale cannot affect how keywords compare.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return text;
}

}  // namespace

const char* auth_mechanism_name(AuthMechanism mechanism)
{
    switch (mechanism) {
    case AuthMechanism::CramMd5: return "CRAM-MD5";
    case AuthMechanism::Plain: return "PLAIN";
    case AuthMechanism::Login: return "LOGIN";
    }
    return "";
}

AuthOffer parse_auth_offer(const std::vector<std::string>& ehlo_lines)
{
    AuthOffer offer;
    for (size_t i = 1; i < ehlo_lines.size(); ++i) {
        const std::string line = upper(ehlo_lines[i]);
        if (line.rfind("AUTH", 0) != 0) continue;
        // The keyword must end here: "AUTHX PLAIN" is passed over, while a bare "AUTH" counts as
        // advertised with nothing offered.
        if (line.size() > 4 && line[4] != ' ' && line[4] != '=') continue;
        offer.advertised = true;
        std::istringstream words(line.size() > 4 ? line.substr(5) : std::string());
        std::string word;
        while (words >> word) {
            // A server that sends both AUTH forms names its mechanisms twice; each is kept once.
            if (std::find(offer.offered.begin(), offer.offered.end(), word) == offer.offered.end()) {
                offer.offered.push_back(word);
            }
        }
    }
    // This order decides, not the server's: "LOGIN PLAIN" gives PLAIN, then LOGIN.
    for (const auto mechanism : {AuthMechanism::CramMd5, AuthMechanism::Plain, AuthMechanism::Login}) {
        if (std::find(offer.offered.begin(), offer.offered.end(), auth_mechanism_name(mechanism)) !=
            offer.offered.end()) {
            offer.to_try.push_back(mechanism);
        }
    }
    return offer;
}

bool next_mechanism_may_follow(int code) { return code == 504 || code == 534 || code == 538 || code == 454; }

std::string base64_of(std::string_view bytes) { return bytes_of(bytes).toBase64().toStdString(); }

std::optional<std::string> from_base64(std::string_view text)
{
    const auto decoded = QByteArray::fromBase64Encoding(bytes_of(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

std::string plain_response(std::string_view user, std::string_view password)
{
    std::string blob;
    // Appended as a char, since the literal "\0" would add nothing. User "a" with password "b"
    // gives "AGEAYg==".
    blob += '\0';
    blob += user;
    blob += '\0';
    blob += password;
    return base64_of(blob);
}

std::string cram_md5_response(std::string_view user, std::string_view password, std::string_view challenge)
{
    // The message comes before the key; swapped, the arguments would still compile but give a
    // wrong digest.
    const QByteArray digest =
        QMessageAuthenticationCode::hash(bytes_of(challenge), bytes_of(password), QCryptographicHash::Md5);
    return std::string(user) + " " + digest.toHex().toStdString();
}
