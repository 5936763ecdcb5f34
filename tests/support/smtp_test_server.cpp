/*
 * Turns the options into a JSON command-line argument for a Python SMTP server and reads back what
 * that server leaves in its folder. The queries have two sources: events.jsonl, from which
 * events() picks the lines of one kind for the counts, logins and greeting names, and numbered
 * .json and .eml pairs, from which messages() builds the parsed mails. Nothing is cached, so each
 * query reads the files again and a later call may return more. Stage faults can also be set while
 * the server runs, through a file put into the same folder.
 */
#include "support/smtp_test_server.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/python_test_server.h"
#include "support/test_certificates.h"

namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<MimeHeader> headers_of(const json& list)
{
    std::vector<MimeHeader> headers;
    for (const auto& h : list) headers.push_back({h.at("name"), h.at("raw"), h.at("decoded")});
    return headers;
}

// Compares names exactly, case included, and returns the first of several equal ones, or null for
// none. The pointer leads into the given vector, so it is valid only while the mail or part that
// owns the headers lives and keeps them unchanged.
const MimeHeader* find_header(const std::vector<MimeHeader>& headers, const std::string& name)
{
    for (const auto& h : headers) {
        if (h.name == name) return &h;
    }
    return nullptr;
}

}  // namespace

const MimeHeader* MimePart::header(const std::string& name) const { return find_header(headers, name); }

const MimeHeader* ReceivedMail::header(const std::string& name) const { return find_header(headers, name); }

SmtpTestServer::SmtpTestServer(SmtpServerOptions options) : server_("scrivora-smtp")
{
    const auto& certs = test_certificates();
    // Certificate and key go together: a caller who sets cert_file has to set key_file too, and a
    // key_file given alone is replaced here.
    if (options.cert_file.empty()) {
        options.cert_file = certs.server_cert;
        options.key_file = certs.server_key;
    }
    // Durations are passed as plain millisecond counts, so a hold of 2 s becomes 2000.
    const json config = {
        {"users", options.users},
        {"password", options.password},
        {"mechanisms", options.mechanisms},
        {"refusing_mechanisms", options.refusing_mechanisms},
        {"refused_senders", options.refused_senders},
        {"refused_recipients", options.refused_recipients},
        {"auth_refusals", options.auth_refusals},
        {"mechanism_refusals", options.mechanism_refusals},
        {"size_limit", options.size_limit},
        {"data_end_replies", options.data_end_replies},
        {"hold_first_data_command_ms", options.hold_first_data_command.count()},
        {"hold_first_acceptance_ms", options.hold_first_acceptance.count()},
        {"stage_faults", options.stage_faults},
        {"stage_fault_connections", options.stage_fault_connections},
        {"ecdh_curve", options.ecdh_curve},
    };
    server_.start("smtp_test_server.py",
                  {"--cert", options.cert_file, "--key", options.key_file, "--dir", server_.dir(), "--config",
                   config.dump(), "--port", std::to_string(options.port)});
}

SmtpTestServer::~SmtpTestServer() = default;

void SmtpTestServer::stop() { server_.stop(); }

SmtpRoute SmtpTestServer::route(std::chrono::milliseconds timeout) const
{
    return SmtpRoute{"127.0.0.1", server_.port(), test_certificates().ca_cert, timeout, timeout};
}

// Returns the raw lines, which callers parse again for their fields. With exceptions turned off,
// parse makes a broken line a discarded value, which is_object() rejects, so callers can parse
// what they get here without guarding against bad syntax. A missing file gives no events.
std::vector<std::string> SmtpTestServer::events(const std::string& kind) const
{
    std::vector<std::string> out;
    std::ifstream in(std::filesystem::path(server_.dir()) / "events.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        // A line still being written has no end yet; it is not an event so far.
        const json event = json::parse(line, nullptr, false);
        if (event.is_object() && event.value("event", "") == kind) out.push_back(line);
    }
    return out;
}

int SmtpTestServer::connections() const { return static_cast<int>(events("connect").size()); }

int SmtpTestServer::resumed_connections() const
{
    int resumed = 0;
    // An event without the field counts as not resumed.
    for (const auto& line : events("connect")) resumed += json::parse(line).value("resumed", false) ? 1 : 0;
    return resumed;
}

int SmtpTestServer::data_commands() const { return static_cast<int>(events("data_command").size()); }

int SmtpTestServer::faults_met() const { return static_cast<int>(events("fault").size()); }

void SmtpTestServer::arm_stage_faults(const std::map<std::string, std::string>& faults, int connections)
{
    // The generation goes up by one on each call, so arming the same faults twice still writes two
    // different files, the first with 1 and the second with 2.
    const json armed = {{"generation", ++fault_generation_}, {"faults", faults}, {"connections", connections}};
    // Written whole and then renamed, so the server never reads half of it.
    const std::string path = server_.dir() + "/stage_faults.json";
    {
        std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
        out << armed.dump();
    }
    // The inner block has closed the stream by now, so its buffer is flushed before the file gets
    // its final name.
    std::filesystem::rename(path + ".tmp", path);
}

int SmtpTestServer::data_received() const { return static_cast<int>(events("data_received").size()); }

std::vector<AuthAttempt> SmtpTestServer::auth_attempts() const
{
    std::vector<AuthAttempt> out;
    for (const auto& line : events("auth")) {
        const json e = json::parse(line);
        out.push_back({e.at("mechanism"), e.at("login"), e.at("accepted")});
    }
    return out;
}

// Lists the EHLO names before the HELO ones, not in order of arrival: HELO a followed by EHLO b
// gives {b, a}.
std::vector<std::string> SmtpTestServer::greeting_names() const
{
    std::vector<std::string> out;
    for (const auto& kind : {"ehlo", "helo"}) {
        for (const auto& line : events(kind)) out.push_back(json::parse(line).at("name"));
    }
    return out;
}

std::vector<ReceivedMail> SmtpTestServer::messages() const
{
    std::vector<ReceivedMail> mails;
    for (int n = 1;; ++n) {
        const auto base = std::filesystem::path(server_.dir()) / std::to_string(n);
        const auto summary_path = base.string() + ".json";
        // Numbers start at 1, and the first one without a summary ends the list: with 1.json and
        // 3.json alone, only the first mail is returned.
        if (!std::filesystem::exists(summary_path)) break;
        const json s = json::parse(read_all(summary_path));
        ReceivedMail mail;
        mail.mail_from = s.at("mail_from");
        // This field may be missing and is then empty; those read with at() are required, and at()
        // throws without them.
        mail.mail_options = s.value("mail_options", std::vector<std::string>{});
        mail.rcpt_tos = s.at("rcpt_tos").get<std::vector<std::string>>();
        mail.login = s.at("login");
        mail.raw = read_all(base.string() + ".eml");
        mail.headers = headers_of(s.at("headers"));
        mail.content_type = s.at("content_type");
        mail.boundary = s.at("boundary");
        mail.defects = s.at("defects").get<std::vector<std::string>>();
        for (const auto& p : s.at("parts")) {
            MimePart part;
            part.headers = headers_of(p.at("headers"));
            part.content_type = p.at("content_type");
            part.content_type_params = p.at("content_type_params").get<std::vector<std::string>>();
            part.charset = p.at("charset");
            part.transfer_encoding = p.at("transfer_encoding");
            part.disposition = p.at("disposition");
            part.filename = p.at("filename");
            part.text = p.at("text");
            part.size = p.at("size");
            part.sha256 = p.at("sha256");
            mail.parts.push_back(std::move(part));
        }
        mails.push_back(std::move(mail));
    }
    return mails;
}
