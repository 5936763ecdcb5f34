#include "api/tougao_api/service/http_client.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "api/tougao_api/service/curl_library.h"
#include "config/settings.h"
#include "extension/log_text.h"
#include "extension/logger.h"
#include "utils/sendEmail/tls_client_config.h"

namespace {

// What a failed transfer means, for the author; libcurl's own texts are
// English and go to the diagnostic log only.
std::string transfer_failure_text(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "找不到投稿服务的服务器（域名无法解析），请检查网络连接";
    case CURLE_COULDNT_CONNECT: return "无法连接投稿服务（连接被拒绝或网络不通），请检查网络连接";
    case CURLE_OPERATION_TIMEDOUT: return "投稿服务没有及时答复（请求超时）";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "投稿服务的证书无法验证，当前网络可能拦截了连接（例如需要登录的公共网络或代理）";
    case CURLE_SSL_CONNECT_ERROR: return "无法与投稿服务建立加密连接";
    case CURLE_SEND_ERROR: return "向投稿服务发送请求失败，连接中断";
    case CURLE_RECV_ERROR: return "读取投稿服务的答复失败，连接中断";
    case CURLE_GOT_NOTHING: return "投稿服务没有答复就断开了连接";
    case CURLE_PARTIAL_FILE: return "投稿服务的答复不完整，连接中断";
    case CURLE_UNSUPPORTED_PROTOCOL: return "投稿服务的地址不是加密连接的地址，已拒绝连接";
    case CURLE_URL_MALFORMAT: return "投稿服务的地址有误";
    case CURLE_OUT_OF_MEMORY: return "内存不足";
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return "接收投稿服务的答复时出错";
    default: return "与投稿服务通信失败（错误代码 " + std::to_string(static_cast<int>(rc)) + "）";
    }
}

struct ReplyBody {
    std::string& bytes;
    bool too_large = false;
};

// Answering short of what libcurl handed over ends the transfer: a reply
// larger than any the service sends is not held in memory, let alone saved.
size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<ReplyBody*>(user);
    const size_t n = size * count;
    if (n > kMaxReplyBytes - body->bytes.size()) {
        body->too_large = true;
        return 0;
    }
    body->bytes.append(data, n);
    return n;
}

struct ReplyHeader {
    std::size_t bytes = 0;
    bool too_large = false;
};

// libcurl holds each header line itself and keeps taking lines for as long
// as a server sends them; counting them here bounds the whole header.
size_t count_header(char* /*data*/, size_t size, size_t count, void* user)
{
    auto* header = static_cast<ReplyHeader*>(user);
    const size_t n = size * count;
    if (n > kMaxReplyHeaderBytes - header->bytes) {
        header->too_large = true;
        return 0;
    }
    header->bytes += n;
    return n;
}

// What requests keep for the requests after them: the TLS sessions with the
// service and the connections left open, so that a record posted after a
// record goes over the connection the last post kept alive, and a new
// connection resumes the session instead of a full handshake. A run posts a
// record after every mail. Each request still has a handle of its own, its
// own time-out, and verifies the peer and the host; a kept connection is one
// that was verified when it was made, and libcurl hands it only to a request
// of the same host, port and TLS settings (the same authorities among them).
// libcurl does not support one connection cache in use by two threads at
// once, so a request borrows a share that no other request holds and gives
// it back when its handle is gone; there are as many as requests have ever
// run at the same time, two or three.
struct KeptShare {
    CURLSH* share = nullptr;
    // One lock for each kind of data, as libcurl asks: it may hold one kind
    // while it takes another.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<KeptShare*>(user)->mutexes[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user)
{
    static_cast<KeptShare*>(user)->mutexes[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
}

KeptShare* make_share(const CurlLibrary& curl)
{
    auto* kept = new KeptShare;
    kept->share = curl.share_init();
    if (kept->share != nullptr) {
        // Only one request holds a share at a time, so the locks are never
        // waited for; they keep libcurl's rules for a share all the same.
        curl.share_setopt(kept->share, CURLSHOPT_LOCKFUNC, lock_share);
        curl.share_setopt(kept->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
        curl.share_setopt(kept->share, CURLSHOPT_USERDATA, kept);
        curl.share_setopt(kept->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl.share_setopt(kept->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    return kept;
}

struct SharePool {
    std::mutex mutex;
    std::vector<KeptShare*> idle;  // the most recently returned last
};

// Made on first use and never destroyed: a worker may still be posting at exit.
SharePool& share_pool()
{
    static auto* pool = new SharePool;
    return *pool;
}

// The share a request holds from before its handle is made until after the
// handle is cleaned up; the last one given back is lent first, since its
// connection is the one most likely still open.
class BorrowedShare {
public:
    explicit BorrowedShare(const CurlLibrary& curl)
    {
        {
            std::lock_guard lock(share_pool().mutex);
            auto& idle = share_pool().idle;
            if (!idle.empty()) {
                kept_ = idle.back();
                idle.pop_back();
            }
        }
        if (kept_ == nullptr) kept_ = make_share(curl);
    }
    ~BorrowedShare()
    {
        std::lock_guard lock(share_pool().mutex);
        share_pool().idle.push_back(kept_);
    }
    BorrowedShare(const BorrowedShare&) = delete;
    BorrowedShare& operator=(const BorrowedShare&) = delete;

    CURLSH* get() const { return kept_->share; }

private:
    KeptShare* kept_ = nullptr;
};

using EasyHandle = std::unique_ptr<CURL, decltype(CurlLibrary::easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(CurlLibrary::slist_free_all)>;

HeaderList json_headers(const CurlLibrary& curl)
{
    curl_slist* list = curl.slist_append(nullptr, "Content-Type: application/json");
    // No "Expect: 100-continue" round trip before the body.
    if (list) list = curl.slist_append(list, "Expect:");
    return HeaderList(list, curl.slist_free_all);
}

}  // namespace

Result<std::string> http_post_json(const ServiceEndpoint& endpoint, const std::string& path, const std::string& body)
{
    const std::string url = endpoint.base_url + path;
    const Result<const CurlLibrary*> library = curl_library();
    if (!library) return fail(library.error());
    const CurlLibrary& lib = **library;
    // Declared before the handle, so the handle is cleaned up before the
    // share goes back to the pool.
    const BorrowedShare share(lib);
    EasyHandle curl(lib.easy_init(), lib.easy_cleanup);
    HeaderList headers = json_headers(lib);
    if (!curl || !headers) return fail("无法开始网络请求");
    std::string reply;
    static const std::string user_agent = "ScrivoraClient/" + std::to_string(VERSION);
    char error_text[CURL_ERROR_SIZE] = {};
    ReplyBody reply_body{reply};
    ReplyHeader reply_header;
    CURL* h = curl.get();
    lib.easy_setopt(h, CURLOPT_URL, url.c_str());
    // The service speaks HTTPS only; a base URL of any other scheme (http,
    // file, ...) is refused before anything is sent or read.
    lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    lib.easy_setopt(h, CURLOPT_POST, 1L);
    lib.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    lib.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    lib.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    lib.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The client's own key-exchange groups, not whatever the machine's
    // OpenSSL file puts first.
    lib.easy_setopt(h, CURLOPT_SSL_EC_CURVES, kKeyExchangeGroups);
    if (share.get() != nullptr) lib.easy_setopt(h, CURLOPT_SHARE, share.get());
    if (!endpoint.ca_file.empty()) {
        // Trust exactly this file, not the system's folder of authorities too.
        lib.easy_setopt(h, CURLOPT_CAINFO, endpoint.ca_file.c_str());
        lib.easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint.timeout.count()));
    // Time-outs without SIGALRM, which is not safe with several threads.
    lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    lib.easy_setopt(h, CURLOPT_WRITEDATA, &reply_body);
    lib.easy_setopt(h, CURLOPT_HEADERFUNCTION, count_header);
    lib.easy_setopt(h, CURLOPT_HEADERDATA, &reply_header);
    lib.easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode rc = lib.easy_perform(h);
    if (reply_header.too_large) {
        return fail("投稿服务 " + url + " 的答复头超过 " + std::to_string(kMaxReplyHeaderBytes) + " 字节，已停止接收");
    }
    if (reply_body.too_large) {
        return fail("投稿服务 " + url + " 的答复超过 " + std::to_string(kMaxReplyBytes) + " 字节，已停止接收");
    }
    if (rc != CURLE_OK) {
        std::string detail = lib.easy_strerror(rc);
        if (error_text[0] != '\0') detail += std::string(": ") + error_text;
        logger.debug("HTTPS 请求 " + log_text(url) + " 失败：" + log_text(detail));
        return fail(transfer_failure_text(rc));
    }
    long status = 0;
    lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return fail("投稿服务返回了错误状态 " + std::to_string(status));
    return reply;
}

void forget_kept_connections()
{
    std::vector<KeptShare*> idle;
    {
        std::lock_guard lock(share_pool().mutex);
        idle.swap(share_pool().idle);
    }
    if (idle.empty()) return;  // no request has kept anything, libcurl may not even be loaded
    const Result<const CurlLibrary*> curl = curl_library();
    for (KeptShare* kept : idle) {
        // A share no handle uses any more: its clean-up closes the
        // connections it holds.
        if (curl && kept->share != nullptr) (*curl)->share_cleanup(kept->share);
        delete kept;
    }
}
