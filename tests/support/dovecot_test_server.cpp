/*
 * Runs a private Dovecot IMAP server for a test, with its configuration, certificates, mail and
 * logs in one temporary folder and a loopback port of its own. The constructor writes the folder,
 * hands it to the account the server runs as, starts the process and returns once the port accepts
 * connections. Tests then add mail either through a Python helper that is given the server's port
 * or by writing Maildir files directly, and read back the recorded protocol traffic. That
 * recording needs enable_rawlog() before the session of interest begins. Stopping ends the process
 * first and then deletes the folder, logs included.
 */
#include "support/dovecot_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/test_certificates.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDovecot = "/usr/sbin/dovecot";

// Binds to port 0 on loopback, which lets the kernel pick an unused port, and reads the choice
// back with getsockname. The socket is closed again so that Dovecot can bind the number itself.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Tells whether something listens on the loopback port. It makes a bare TCP connection with no TLS
// handshake, which is enough for the constructor's start-up wait.
bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// Mail is arbitrary bytes, while a JSON string must be valid UTF-8, so append() sends it as two
// hex digits per byte.
std::string hex_of(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Where char is signed, a byte of 128 or more would give a negative index. As unsigned,
        // 0xE4 splits into 14 and 4 and becomes "e4".
        const auto c = static_cast<unsigned char>(ch);
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

// Reads the bytes unchanged, line ends included; a file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The account the server runs as: nobody when the tests run as root (Dovecot
// refuses to give its processes to root), else the tests' own user.
struct RunAs {
    std::string user;
    // Empty when the user's group id has no name; the configuration then leaves out its group
    // line.
    std::string group;
    uid_t uid;
    gid_t gid;
};

RunAs run_as()
{
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) throw std::runtime_error("no user nobody");
        return {"nobody", "nogroup", nobody->pw_uid, nobody->pw_gid};
    }
    const passwd* self = getpwuid(geteuid());
    if (!self) throw std::runtime_error("no passwd entry for the tests' user");
    const group* own = getgrgid(self->pw_gid);
    return {self->pw_name, own ? own->gr_name : "", self->pw_uid, self->pw_gid};
}

// Does nothing unless the tests run as root, since otherwise the files already belong to the
// server's account. The iterator does not visit the root folder itself, hence the separate chown.
void give_to(const fs::path& root, const RunAs& account)
{
    if (geteuid() != 0) return;
    if (chown(root.c_str(), account.uid, account.gid) != 0) throw std::runtime_error("chown failed");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lchown changes a symbolic link itself and not the file it points to.
        if (lchown(entry.path().c_str(), account.uid, account.gid) != 0) throw std::runtime_error("chown failed");
    }
}

}  // namespace

DovecotTestServer::DovecotTestServer()
{
    if (!fs::exists(kDovecot)) throw std::runtime_error("dovecot-imapd is not installed (scripts/test.sh installs it)");
    std::string pattern = "/tmp/scrivora-dovecot.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards. The folder is
    // open to its owner alone, which is why it must change hands before a server without root
    // rights can use it.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    const fs::path d(dir_);
    for (const char* sub : {"run", "state", "mail", "rawlog"}) fs::create_directories(d / sub);
    const auto& certs = test_certificates();
    fs::copy_file(certs.server_cert, d / "cert.pem");
    fs::copy_file(certs.server_key, d / "key.pem");
    fs::permissions(d / "key.pem", fs::perms::owner_read | fs::perms::owner_write);
    // In passwd-file format, the fields after the password stay empty because the static userdb in
    // the configuration supplies uid, gid and home. Both mailboxes share one password.
    std::ofstream(d / "users") << imap_test::kMailbox << ":{PLAIN}" << imap_test::kCode << "::::::\n"
                               << imap_test::kMailbox163 << ":{PLAIN}" << imap_test::kCode << "::::::\n";
    const RunAs account = run_as();
    port_ = free_port();
    const std::string group_line = account.group.empty() ? "" : "default_internal_group = " + account.group + "\n";
    // Paths here must match the methods below: deliver() writes to mail/<user>/Maildir and the log
    // methods read rawlog/<user>. Port 0 turns the plain imap listener off, leaving TLS on port_
    // as the way in. The empty chroot settings matter because the server runs without root rights,
    // and chroot needs them. A leading "<" makes Dovecot read the certificate and key from the
    // named files.
    std::ofstream(d / "dovecot.conf") << "base_dir = " << dir_ << "/run\n"
                                      << "state_dir = " << dir_ << "/state\n"
                                      << "log_path = /dev/stderr\n"
                                      << "info_log_path = /dev/null\n"
                                      << "protocols = imap\n"
                                      << "listen = 127.0.0.1\n"
                                      << "ssl = required\n"
                                      << "ssl_cert = <" << dir_ << "/cert.pem\n"
                                      << "ssl_key = <" << dir_ << "/key.pem\n"
                                      << "auth_mechanisms = plain login\n"
                                      << "disable_plaintext_auth = yes\n"
                                      // A refused login answers at once instead of after Dovecot's 2 s.
                                      << "auth_failure_delay = 0\n"
                                      << "default_internal_user = " << account.user << "\n"
                                      << group_line << "default_login_user = " << account.user << "\n"
                                      << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u "
                                      << dir_ << "/users\n}\n"
                                      << "userdb {\n  driver = static\n  args = uid=" << account.uid
                                      << " gid=" << account.gid << " home=" << dir_ << "/mail/%u\n}\n"
                                      << "mail_location = maildir:~/Maildir\n"
                                      // IDLE notices mail within a second whether or not inotify reaches it.
                                      << "mailbox_idle_check_interval = 1 secs\n"
                                      << "namespace inbox {\n  inbox = yes\n"
                                      << "  mailbox Sent {\n    special_use = \\Sent\n    auto = create\n  }\n"
                                      << "  mailbox Junk {\n    special_use = \\Junk\n    auto = create\n  }\n}\n"
                                      << "protocol imap {\n  rawlog_dir = " << dir_ << "/rawlog/%u\n}\n"
                                      << "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = 0\n  }\n"
                                      << "  inet_listener imaps {\n    port = " << port_ << "\n    ssl = yes\n  }\n}\n"
                                      << "service anvil {\n  chroot =\n}\n";
    // Has to follow the last file written and precede the start: as root, anything created later
    // would still belong to root, and the server could not read the key.
    give_to(d, account);

    std::vector<std::string> argv;
    // As root, setpriv switches to the chosen uid and gid and drops the extra groups before
    // Dovecot begins.
    if (geteuid() == 0) {
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account.uid), "--regid=" + std::to_string(account.gid),
                "--clear-groups"};
    }
    // With -F Dovecot stays in the foreground instead of detaching, so ChildProcess keeps hold of
    // the process it has to stop.
    argv.insert(argv.end(), {kDovecot, "-F", "-c", dir_ + "/dovecot.conf"});
    // setpriv runs dovecot in its own place: the child's PID is the master's.
    process_ = std::make_unique<ChildProcess>(argv);
    // Polls every 5 ms for up to 10 seconds. A child that has already ended, whatever its status,
    // stops the wait early.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(port_)) {
        if (process_->wait_for_exit(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > until) {
            // The destructor does not run when a constructor throws, so the folder has to be
            // removed here.
            stop();
            throw std::runtime_error("dovecot did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

DovecotTestServer::~DovecotTestServer() { stop(); }

// Can be called again without effect: process_ is reset and dir_ cleared the first time. The
// process ends before its folder goes, so it is not writing there during the removal. Removal
// errors are dropped because the destructor calls this too.
void DovecotTestServer::stop()
{
    if (process_) process_->stop();
    process_.reset();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        dir_.clear();
    }
}

ImapRoute DovecotTestServer::route(std::chrono::milliseconds timeout) const
{
    return ImapRoute{"127.0.0.1", port_, test_certificates().ca_cert, timeout};
}

// Runs the admin script and waits up to 20 seconds; a timeout, death by a signal or a nonzero exit
// status throws. Callers must pass --user, its value, --password, its value and then the command,
// because the error message takes the command's name from index 4.
void DovecotTestServer::run_helper(const std::vector<std::string>& args)
{
    // -I isolates Python from the PYTHON* environment variables and the user's own site-packages,
    // so the machine's setup does not change the helper.
    std::vector<std::string> argv{SCRIVORA_PYTHON3,
                                  "-I",
                                  std::string(SCRIVORA_TEST_SUPPORT_DIR) + "/dovecot_admin.py",
                                  "--port",
                                  std::to_string(port_),
                                  "--ca",
                                  test_certificates().ca_cert};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess helper(argv);
    const auto status = helper.wait_for_exit(std::chrono::seconds(20));
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        throw std::runtime_error("dovecot_admin.py " + args.at(4) + " failed");
    }
}

// Gives the helper the mails in a JSON file, with the received time cut to whole seconds since the
// epoch. The file is rewritten on each call.
void DovecotTestServer::append(const std::vector<Mail>& mails, const std::string& user)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Mail& mail : mails) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(mail.received.time_since_epoch()).count();
        list.push_back({{"folder", mail.folder}, {"hex", hex_of(mail.raw)}, {"time", seconds}});
    }
    const std::string path = dir_ + "/append.json";
    std::ofstream(path) << list.dump();
    run_helper({"--user", user, "--password", imap_test::kCode, "append", path});
}

// Places mails straight in the Maildir without logging in, as a delivery agent would. INBOX is the
// Maildir itself; another folder is a subfolder with a leading dot, so "Junk" lands in
// Maildir/.Junk/new.
void DovecotTestServer::deliver(const std::vector<Mail>& mails, const std::string& user)
{
    const fs::path maildir = fs::path(dir_) / "mail" / user / "Maildir";
    const RunAs account = run_as();
    size_t number = 0;
    for (const Mail& mail : mails) {
        const fs::path folder = mail.folder == "INBOX" ? maildir : maildir / ("." + mail.folder);
        for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(folder / sub);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(mail.received.time_since_epoch());
        // The counter keeps names apart within one call even when mails share a second: the second
        // mail, received at 1700000000, becomes "1700000000.M2.scrivora-test".
        const fs::path file =
            folder / "new" / (std::to_string(seconds.count()) + ".M" + std::to_string(++number) + ".scrivora-test");
        // The temporary stream closes at the end of this statement, so no late write can overwrite
        // the file time set next.
        std::ofstream(file, std::ios::binary) << mail.raw;
        // The file's time is the mail's INTERNALDATE.
        const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    // As root, the new folders and files belong to root until here, and the server must be able to
    // move mails from new to cur.
    give_to(fs::path(dir_) / "mail", account);
}

void DovecotTestServer::recreate_folder(const std::string& folder, const std::string& user)
{
    run_helper({"--user", user, "--password", imap_test::kCode, "recreate", folder});
}

// Dovecot records a session only if the user's rawlog folder exists when it begins, so call this
// before connecting. The server's account must own the folder to write there.
void DovecotTestServer::enable_rawlog(const std::string& user)
{
    const fs::path logs = fs::path(dir_) / "rawlog" / user;
    fs::create_directories(logs);
    give_to(logs, run_as());
}

std::vector<std::string> DovecotTestServer::rawlog_files(const std::string& user, const std::string& suffix) const
{
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code, a user whose folder was never made gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / "rawlog" / user, ec)) {
        const std::string name = entry.path().string();
        if (name.ends_with(suffix)) files.push_back(name);
    }
    // Named by the session's start time and process: in the order they began.
    std::sort(files.begin(), files.end());
    return files;
}

// Dovecot names the logs from its own side, so ".in" holds what the client sent. The sessions are
// joined in the order they began, and the carriage return before each line break is removed.
std::vector<std::string> DovecotTestServer::client_lines(const std::string& user) const
{
    std::vector<std::string> lines;
    for (const std::string& file : rawlog_files(user, ".in")) {
        std::istringstream in(read_file(file));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

// Unlike client_lines(), this keeps line ends and joins the sessions with nothing between them.
std::string DovecotTestServer::server_bytes(const std::string& user) const
{
    std::string bytes;
    for (const std::string& file : rawlog_files(user, ".out")) bytes += read_file(file);
    return bytes;
}

// Deletes the files but leaves the folder, so sessions begun afterwards are still recorded.
void DovecotTestServer::clear_rawlog(const std::string& user)
{
    for (const char* suffix : {".in", ".out"}) {
        for (const std::string& file : rawlog_files(user, suffix)) fs::remove(file);
    }
}
