/*
 * Turns the options into a JSON script, starts the Python server with it and reads back the
 * transcript that the server writes. The two processes share only files in the server's folder:
 * the script has to be complete before the start, and the transcript is read afresh at each call.
 */
#include "support/scripted_imap_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <thread>

#include "support/test_certificates.h"

namespace {

// Hex carries bytes that are not valid UTF-8 through JSON, where dump() would throw on them. The
// cast keeps a byte such as 0xE4 from being a negative index; it becomes "e4".
std::string hex_of(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

}  // namespace

ScriptedImapServer::ScriptedImapServer(ScriptedImapOptions options) : server_("scrivora-fake-imap")
{
    const auto& certs = test_certificates();
    // The certificate decides for the pair: a key given without one is replaced too.
    if (options.cert_file.empty()) {
        options.cert_file = certs.server_cert;
        options.key_file = certs.server_key;
    }
    nlohmann::json mails = nlohmann::json::array();
    for (const ScriptedImapMail& mail : options.mails) {
        mails.push_back({{"uid", mail.uid}, {"date", mail.internal_date}, {"header_hex", hex_of(mail.header)}});
    }
    const nlohmann::json script = {{"profile", options.profile},
                                   {"greeting_pause_ms", options.greeting_pause.count()},
                                   {"greeting", options.greets ? "ok" : "silent"},
                                   {"login_refusal", options.login_refusal},
                                   {"id_accepted", options.id_accepted},
                                   {"silent_after", options.silent_after},
                                   {"oversized_literal", options.oversized_literal},
                                   {"mail_on_noop", options.mail_on_noop},
                                   {"mails", mails}};
    const std::string script_path = server_.dir() + "/script.json";
    // The unnamed stream is closed at the end of this statement, so the file is whole before the
    // server starts.
    std::ofstream(script_path) << script.dump();
    server_.start("scripted_imap_server.py", {"--cert", options.cert_file, "--key", options.key_file, "--script",
                                              script_path, "--transcript", server_.dir() + "/transcript.txt"});
}

ImapRoute ScriptedImapServer::route(std::chrono::milliseconds timeout) const
{
    return ImapRoute{"127.0.0.1", server_.port(), test_certificates().ca_cert, timeout};
}

// A transcript that cannot be opened reads as no lines.
std::vector<std::string> ScriptedImapServer::transcript() const
{
    std::vector<std::string> lines;
    std::ifstream in(server_.dir() + "/transcript.txt");
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> ScriptedImapServer::commands() const
{
    std::vector<std::string> lines;
    for (auto& line : transcript()) {
        if (line.empty() || line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// Counts the connections closed since the server started, not since this call, so a second wait
// needs the higher total. The transcript is read about every 10 ms, and false means the time ran
// out.
bool ScriptedImapServer::wait_for_closed(int count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto lines = transcript();
        if (std::count(lines.begin(), lines.end(), "#closed") >= count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
