// SmtpClient over the environment's byte stream: the steps of
// smtp_client.cpp that touch the socket, for a stream without TLS. The
// replies go through the same assembler, and each failure reads as its
// counterpart on the socket does, so every verdict of the session is the
// one the program would reach on the same bytes.
#include <algorithm>
#include <chrono>

#include "utils/sendEmail/smtp_client.h"
#include "utils/sendEmail/smtp_transport.h"

namespace {

std::string wait_text(std::chrono::milliseconds timeout)
{
    const auto ms = timeout.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " 秒";
    return std::to_string(ms) + " 毫秒";
}

}  // namespace

std::optional<SmtpFailure> SmtpClient::open_transport(std::unique_ptr<SmtpTransport> transport)
{
    transport_ = std::move(transport);
    if (const Status connected = transport_->connect(route_); !connected) {
        transport_->close();
        return failed(
            "无法连接邮件服务器 " + route_.host + ":" + std::to_string(route_.port) + "（" + connected.error() + "）",
            SmtpFailureKind::Other);
    }
    in_step_ = true;
    verified_ = true;
    stage_ = SmtpStage::Greeting;
    return greet();
}

std::optional<SmtpFailure> SmtpClient::write_to_transport(std::string_view bytes)
{
    if (!transport_->write(bytes)) {
        in_step_ = false;
        peer_closed_ = true;
        return failed(connection_closed_text(stage_));
    }
    return std::nullopt;
}

std::optional<SmtpFailure> SmtpClient::read_reply_from_transport(SmtpReply& reply, std::chrono::milliseconds timeout)
{
    if (auto done = replies_.feed({})) {
        reply = std::move(*done);
        return std::nullopt;
    }
    bool received = replies_.held_bytes() > 0;
    std::string bytes;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends_at_ - std::chrono::steady_clock::now());
        const auto wait = std::clamp(left, std::chrono::milliseconds(0), timeout);
        bytes.clear();
        switch (transport_->read(bytes, wait)) {
        case SmtpTransport::ReadStatus::Data: break;
        case SmtpTransport::ReadStatus::TimedOut:
            in_step_ = false;
            if (past_deadline()) return failed(past_deadline_text());
            return failed(no_reply_text(received, wait_text(timeout)));
        case SmtpTransport::ReadStatus::Closed:
            in_step_ = false;
            peer_closed_ = !received;
            return failed(connection_closed_text(stage_));
        case SmtpTransport::ReadStatus::Reset:
            in_step_ = false;
            return failed("读取邮件服务器的答复失败（连接被对方重置）");
        }
        received = received || !bytes.empty();
        if (auto done = replies_.feed(bytes)) {
            reply = std::move(*done);
            return std::nullopt;
        }
    }
}

void SmtpClient::close_transport_after_failure()
{
    // As on the socket: no QUIT into a message, and no wait for an answer
    // when the replies are out of step.
    if (!in_message_ && in_step_) {
        SmtpReply ignored;
        (void)command("QUIT", ignored);
    } else if (!in_message_) {
        (void)transport_->write("QUIT\r\n");
    }
    close();
}
