// A service reply whose header runs on and on: like a body larger than any
// the service sends, it ends the transfer and nothing of the reply is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/tougao_api/service/http_client.h"
#include "support/fake_service.h"

namespace {

const char* const kPath = "/user-tougao/user-plans";
const char* const kBody = R"({"code":200,"msg":"ok","data":[]})";

// `kib` header lines of exactly 1 KiB each: "X-Padding-0001: aaa…" and CR LF,
// well below libcurl's own limit of one line.
std::vector<std::pair<std::string, std::string>> padding_header_lines(size_t kib)
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (size_t n = 0; n < kib; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "X-Padding-%04zu", n);
        lines.emplace_back(name, std::string(1024 - std::strlen(name) - 4, 'a'));
    }
    return lines;
}

}  // namespace

TEST(ReplyHeaderBound, AHeaderBeyondSixtyFourKibEndsTheTransfer)
{
    struct Case {
        const char* what;
        size_t padding_kib;
        bool taken;
    };
    // The server adds its own few lines (status, Content-Type,
    // Content-Length, Keep-Alive), well under one kibibyte.
    const Case cases[] = {
        {"the server's own header", 0, true},
        {"63 KiB of header lines", 63, true},
        {"64 KiB of header lines", 64, false},
        {"4 MiB of header lines", 4 * 1024, false},
    };
    FakeService service;
    service.set_reply(kPath, FakeReply{200, kBody, "application/json", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.set_extra_headers(kPath, padding_header_lines(c.padding_kib));

        const Result<std::string> response = http_post_json(service.endpoint(), kPath, "{}");

        EXPECT_EQ(response.ok(), c.taken) << response.error();
        if (c.taken) {
            EXPECT_EQ(*response, kBody);
        } else {
            EXPECT_EQ(response.error(),
                      "投稿服务 " + service.base_url() + kPath + " 的答复头超过 65536 字节，已停止接收");
        }
    }
}
